#include "app/services/storage/preferences.h"

#include <QSettings>

#include <stdexcept>

#include "app/services/storage/damaged_entry.h"
#include "app/services/storage/storage_paths.h"

namespace qel {
namespace {

// Every value lives in the group of its type, so a read of another type
// finds nothing.
constexpr const char* kTypes[] = {"string", "int", "bool"};

constexpr char kPreferencesTag[] = "[Preferences]";
constexpr char kPreferencesAfresh[] = "going on with empty preferences";

QString slot(const char* type, const std::string& key) {
  return QString::fromLatin1(type) + QLatin1Char('/') + QString::fromStdString(key);
}

QString defaultPath() { return storage_paths::configFolder() + QStringLiteral("/preferences.ini"); }

// Qt holds a file it cannot parse as malformed for the life of the
// QSettings object and reports every later sync as failed, so nothing would
// ever be saved again. The damaged file is kept beside it, for whoever looks
// into it, and the store starts afresh.
std::unique_ptr<QSettings> open(const QString& path) {
  // Qt writes through a lock file beside the store and waits for ever for
  // one it can neither take nor remove (a folder, a dangling link); what
  // it writes follows a link at the store's own name out of the folder.
  keepUnfitAside(path, StoreEntry::file, kPreferencesTag, kPreferencesAfresh);
  keepUnfitAside(path + QStringLiteral(".lock"), StoreEntry::file, kPreferencesTag, "locking through a new one");
  auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  settings->allKeys();  // Qt parses the sections, and finds their faults, on first use
  if (settings->status() != QSettings::FormatError) return settings;
  settings.reset();
  keepDamagedAside(path, kPreferencesTag, "does not parse", kPreferencesAfresh);
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

}  // namespace

Preferences& Preferences::instance() {
  static Preferences store;
  return store;
}

Preferences::Preferences() = default;

Preferences::Preferences(const QString& filePath) : fixedPath_(filePath) {}

Preferences::~Preferences() = default;

QSettings& Preferences::settings() const {
  const QString path = fixedPath_.value_or(defaultPath());
  if (!settings_ || openedPath_ != path) {
    settings_ = open(path);
    openedPath_ = path;
  }
  return *settings_;
}

QString Preferences::filePath() const {
  settings();
  return openedPath_;
}

std::optional<QString> Preferences::read(const std::string& key, const char* type) const {
  const QVariant value = settings().value(slot(type, key));
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

void Preferences::write(const std::string& key, const char* type, const QString& text) {
  for (const char* other : kTypes) {
    if (std::string_view(other) != type) settings().remove(slot(other, key));
  }
  settings().setValue(slot(type, key), text);
  sync();
}

void Preferences::sync() {
  settings().sync();
  if (settings().status() != QSettings::NoError)
    throw std::runtime_error("Preferences: cannot write " + filePath().toStdString());
}

std::optional<std::string> Preferences::getString(const std::string& key) const {
  auto text = read(key, "string");
  if (!text) return std::nullopt;
  return text->toStdString();
}

std::optional<int64_t> Preferences::getInt(const std::string& key) const {
  auto text = read(key, "int");
  if (!text) return std::nullopt;
  bool ok = false;
  const qlonglong value = text->toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<bool> Preferences::getBool(const std::string& key) const {
  auto text = read(key, "bool");
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

void Preferences::setString(const std::string& key, const std::string& value) {
  write(key, "string", QString::fromStdString(value));
}

void Preferences::setInt(const std::string& key, int64_t value) {
  write(key, "int", QString::number(static_cast<qlonglong>(value)));
}

void Preferences::setBool(const std::string& key, bool value) {
  write(key, "bool", value ? QStringLiteral("true") : QStringLiteral("false"));
}

void Preferences::remove(const std::string& key) {
  for (const char* type : kTypes) settings().remove(slot(type, key));
  sync();
}

bool Preferences::contains(const std::string& key) const {
  for (const char* type : kTypes) {
    if (settings().contains(slot(type, key))) return true;
  }
  return false;
}

}  // namespace qel
