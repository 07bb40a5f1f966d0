#include "app/services/storage/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <stdexcept>

#include "app/services/console/console_line.h"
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

// QSettings saves by itself on the event loop's next turn after a change;
// here the store decides when.
class HeldSettings : public QSettings {
 public:
  explicit HeldSettings(const QString& path) : QSettings(path, QSettings::IniFormat) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) return true;
    return QSettings::event(event);
  }
};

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
  std::unique_ptr<QSettings> settings = std::make_unique<HeldSettings>(path);
  settings->allKeys();  // Qt parses the sections, and finds their faults, on first use
  if (settings->status() != QSettings::FormatError) return settings;
  settings.reset();
  keepDamagedAside(path, kPreferencesTag, "does not parse", kPreferencesAfresh);
  return std::make_unique<HeldSettings>(path);
}

}  // namespace

Preferences& Preferences::instance() {
  // Never destroyed: after the exit handlers Qt's own statics are gone, and
  // every end of the program saves the store by flush() before.
  static Preferences* const store = new Preferences;
  return *store;
}

Preferences::Preferences() = default;

Preferences::Preferences(const QString& filePath) : fixedPath_(filePath) {}

Preferences::~Preferences() {
  try {
    flush();
  } catch (const std::exception& error) {
    consoleLine(std::string("[Preferences] ") + error.what());
  }
}

QSettings& Preferences::settings() const {
  const QString path = fixedPath_.value_or(defaultPath());
  if (!settings_ || openedPath_ != path) {
    // What was written to the store on the earlier file goes there first.
    if (settings_ && heldBack_) save(*settings_);
    settings_ = open(path);
    openedPath_ = path;
  }
  return *settings_;
}

void Preferences::save(QSettings& settings) const {
  settings.sync();
  if (settings.status() != QSettings::NoError)
    throw std::runtime_error("Preferences: cannot write " + settings.fileName().toStdString());
  heldBack_ = false;
}

void Preferences::flush() {
  if (timer_) timer_->stop();
  if (heldBack_) save(settings());
}

void Preferences::holdBack() {
  // A store that cannot be written says so to the writer, not later to no
  // one: its folder must be there or be made, and the file writable.
  if (!heldBack_) {
    const QFileInfo info(openedPath_);
    const bool writable = QDir().mkpath(info.absolutePath()) &&
                          (info.exists() ? info.isWritable() : QFileInfo(info.absolutePath()).isWritable());
    if (!writable) throw std::runtime_error("Preferences: cannot write " + openedPath_.toStdString());
  }
  heldBack_ = true;
  if (QCoreApplication::instance() == nullptr) {
    flush();
    return;
  }
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setInterval(kHoldBack);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      try {
        flush();
      } catch (const std::exception& error) {
        consoleLine(std::string("[Preferences] ") + error.what());
      }
    });
  }
  // Started by the first write held back only, so none waits longer.
  if (!timer_->isActive()) timer_->start();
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

bool Preferences::removeSlots(const std::string& key, const char* kept) {
  bool removed = false;
  for (const char* type : kTypes) {
    if (kept != nullptr && std::string_view(type) == kept) continue;
    if (!settings().contains(slot(type, key))) continue;
    settings().remove(slot(type, key));
    removed = true;
  }
  return removed;
}

void Preferences::write(const std::string& key, const char* type, const QString& text) {
  bool changed = removeSlots(key, type);
  const QString at = slot(type, key);
  const QVariant stored = settings().value(at);
  if (!stored.isValid() || stored.toString() != text) {
    settings().setValue(at, text);
    changed = true;
  }
  if (changed) holdBack();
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
  if (removeSlots(key, nullptr)) holdBack();
}

bool Preferences::contains(const std::string& key) const {
  for (const char* type : kTypes) {
    if (settings().contains(slot(type, key))) return true;
  }
  return false;
}

}  // namespace qel
