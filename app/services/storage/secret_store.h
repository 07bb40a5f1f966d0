// Secrets (tokens, session ids) in the operating system's credential store.
// When no credential store answers, they go to a file in the data folder
// that only its owner may read or write; a value that later reaches the
// credential store is removed from that file.
#pragma once

#include <QCoroTask>
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace qel {

class SecretStore {
 public:
  // The store of the process: service "qel", fallback file in
  // storage_paths::dataFolder().
  static SecretStore& instance();

  SecretStore(QString service, QString fallbackFolder);

  QCoro::Task<std::optional<std::string>> read(std::string key);
  // Failures of both the credential store and the fallback file throw
  // std::runtime_error.
  QCoro::Task<void> write(std::string key, std::string value);
  QCoro::Task<void> remove(std::string key);

  QString fallbackFilePath() const;
  // Drops the values read so far, so the next read asks the stores again.
  void forgetCache();

 private:
  QCoro::Task<std::optional<std::string>> readFromKeychain(const std::string& key,
                                                           bool& answered);
  std::optional<std::string> readFallback(const std::string& key) const;
  void writeFallback(const std::string& key, const std::optional<std::string>& value);

  QString service_;
  QString fallbackFolder_;
  std::map<std::string, std::optional<std::string>> cache_;
};

}  // namespace qel
