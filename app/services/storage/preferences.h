// The key-value preferences store: texts, integers and booleans in one INI
// file. Each value keeps its type, and a typed read of a value stored with
// another type answers nothing. A file that does not parse is kept aside
// as "<file>.damaged-<UTC time>" and the store starts empty.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace qel {

class Preferences {
 public:
  // The store of the process; it follows storage_paths::configFolder(), so
  // a test that moves the root gets a fresh file.
  static Preferences& instance();

  // A store on one fixed file.
  explicit Preferences(const QString& filePath);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  std::optional<std::string> getString(const std::string& key) const;
  std::optional<int64_t> getInt(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;

  // A write replaces the key's value whatever type it had. Every write is
  // on disk when the call returns; a failure throws std::runtime_error.
  void setString(const std::string& key, const std::string& value);
  void setInt(const std::string& key, int64_t value);
  void setBool(const std::string& key, bool value);
  void remove(const std::string& key);
  bool contains(const std::string& key) const;

  QString filePath() const;

 private:
  void write(const std::string& key, const char* type, const QString& text);
  std::optional<QString> read(const std::string& key, const char* type) const;
  void sync();
  Preferences();
  QSettings& settings() const;

  std::optional<QString> fixedPath_;
  mutable std::unique_ptr<QSettings> settings_;
  mutable QString openedPath_;
};

}  // namespace qel
