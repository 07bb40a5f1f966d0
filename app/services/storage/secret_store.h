// Secrets (tokens, session ids) in the operating system's credential store.
// When no credential store answers, they go to a file in the data folder
// that only its owner may read or write; a value found there once the
// credential store answers moves into it and leaves the file. Whatever
// stands at that file's name and cannot serve (a folder, a link, another
// user's file, contents that do not parse) is kept aside as
// "<file>.damaged-<UTC time>", and the file is made anew.
#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class SecretStore {
 public:
  // The store of the process: service "qel", fallback file in
  // storage_paths::dataFolder() (it follows a test's root).
  static SecretStore& instance();

  SecretStore(QString service, QString fallbackFolder);

  QCoro::Task<std::optional<std::string>> read(std::string key);
  // A failure of both the credential store and the fallback file throws
  // std::runtime_error.
  QCoro::Task<void> write(std::string key, std::string value);
  QCoro::Task<void> remove(std::string key);

  QString fallbackFilePath() const;

 private:
  SecretStore();
  enum class Outcome { done, notFound, unavailable };
  struct KeychainRead {
    Outcome outcome;
    std::string value;
  };
  QCoro::Task<KeychainRead> keychainRead(const std::string& key);
  QCoro::Task<Outcome> keychainWrite(const std::string& key, const std::string& value);
  QCoro::Task<Outcome> keychainRemove(const std::string& key);

  std::map<std::string, std::string> loadFallback() const;
  void storeFallback(const std::map<std::string, std::string>& values) const;
  void setFallback(const std::string& key, const std::optional<std::string>& value);
  void followFolder();

  QString service_;
  std::optional<QString> fixedFolder_;
  QString cachedFolder_;
  std::map<std::string, std::optional<std::string>> cache_;
  // A read, write or removal may still wait on the credential store when
  // a store of a shorter life than the process goes; it goes on only while
  // this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qel
