/*
 * Resolves the application's folders either from Qt's standard writable locations or from fixed
 * subfolders of a root set with setRoot, and creates each folder when a call finds it missing. The
 * root is a function-local static read on every call, so setRoot changes the result of every later
 * call.
 */
#include "app/services/storage/storage_paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace qel::storage_paths {
namespace {

QString& root() {
  static QString value;
  return value;
}

QString ensure(const QString& folder, bool privateToUser) {
  QDir dir(folder);
  // Owner-only permissions are set only when this call created the folder; an existing folder
  // keeps its mode, and a failed mkpath still returns the path.
  if (!dir.exists() && dir.mkpath(QStringLiteral(".")) && privateToUser) {
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return folder;
}

QString standard(QStandardPaths::StandardLocation location, const QString& sub) {
  QString base = QStandardPaths::writableLocation(location);
  // An empty sub returns the location itself, as documentsFolder uses it.
  return sub.isEmpty() ? base : base + QLatin1Char('/') + sub;
}

}  // namespace

QString documentsFolder() {
  return ensure(root().isEmpty() ? standard(QStandardPaths::DocumentsLocation, QString())
                                 : root() + QStringLiteral("/documents"),
                false);
}

QString dataFolder() {
  return ensure(root().isEmpty() ? standard(QStandardPaths::GenericDataLocation, QStringLiteral("qel"))
                                 : root() + QStringLiteral("/data"),
                true);
}

QString configFolder() {
  return ensure(root().isEmpty()
                    ? standard(QStandardPaths::GenericConfigLocation, QStringLiteral("qel"))
                    : root() + QStringLiteral("/config"),
                true);
}

QString cacheFolder() {
  return ensure(root().isEmpty() ? standard(QStandardPaths::GenericCacheLocation, QStringLiteral("qel"))
                                 : root() + QStringLiteral("/cache"),
                true);
}

void setRoot(const QString& value) { root() = value; }

}  // namespace qel::storage_paths
