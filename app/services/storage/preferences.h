// The key-value preferences store: texts, integers and booleans in one INI
// file. Each value keeps its type, and a typed read of a value stored with
// another type answers nothing. A file that does not parse is kept aside
// as "<file>.damaged-<UTC time>" and the store starts empty.
//
// Every save rewrites the whole file, the statistics' history with it, so
// writes are held back and land together: a write is read back at once,
// and reaches the disk in one rewrite with every other write made within
// kHoldBack of the first one held back, or at flush(), which every end of
// the program runs. A write that changes nothing holds nothing back.
// Without an event loop to wait in, each write is saved when made.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QSettings;
class QTimer;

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

  static constexpr std::chrono::milliseconds kHoldBack{800};

  // A write replaces the key's value whatever type it had. A store whose
  // file cannot be written throws std::runtime_error.
  void setString(const std::string& key, const std::string& value);
  void setInt(const std::string& key, int64_t value);
  void setBool(const std::string& key, bool value);
  void remove(const std::string& key);
  bool contains(const std::string& key) const;

  // Saves what is held back; a failure throws std::runtime_error, and the
  // writes stay held back for the next save. A save that fails in the
  // background says so on the console.
  void flush();

  QString filePath() const;

 private:
  void write(const std::string& key, const char* type, const QString& text);
  std::optional<QString> read(const std::string& key, const char* type) const;
  // Removes the key's slots of every type but `kept`; true when one was there.
  bool removeSlots(const std::string& key, const char* kept);
  void holdBack();
  void save(QSettings& settings) const;
  Preferences();
  QSettings& settings() const;

  std::optional<QString> fixedPath_;
  mutable std::unique_ptr<QSettings> settings_;
  mutable QString openedPath_;
  mutable bool heldBack_ = false;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace qel
