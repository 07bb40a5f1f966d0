/*
 * Moves entries that cannot serve a store out of its way and readies private folders.
 * keepDamagedAside renames an entry to a UTC-stamped sibling with renameat2 and RENAME_NOREPLACE,
 * and logs either outcome. keepUnfitAside looks at a name with lstat and calls keepDamagedAside
 * only when unfitness names a cause. ensurePrivateFolder uses both to make a folder, checks again
 * what stands there after mkdir, and narrows its mode to 0700.
 */
#include "app/services/storage/damaged_entry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/services/async/scheduler.h"
#include "app/services/console/console_line.h"

namespace qel {
namespace {

std::string failure(const char* what, const QString& path) {
  // Uses errno as the last failing call left it, so callers build this text right after that call.
  return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

// Why an entry cannot serve a store that keeps `kind` there; none when it can.
std::optional<std::string> unfitness(const struct stat& info, StoreEntry kind) {
  // Checked first: lstat does not follow links, so a link to a fitting file or folder is still
  // unfit.
  if (S_ISLNK(info.st_mode)) return "is a link";
  if (kind == StoreEntry::file && S_ISDIR(info.st_mode)) return "is a folder";
  if (kind == StoreEntry::folder && S_ISREG(info.st_mode)) return "is a file";
  // Catches what the lines above miss, such as a socket, pipe or device.
  if (kind == StoreEntry::file ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode))
    return kind == StoreEntry::file ? "is not a regular file" : "is not a folder";
  if (info.st_uid != ::geteuid()) return "belongs to another user";
  return std::nullopt;
}

}  // namespace

bool keepDamagedAside(const QString& path, const std::string& tag, const std::string& cause,
                      const std::string& goingOn) {
  const QString stamp =
      QDateTime::fromMSecsSinceEpoch(nowMsSinceEpoch(), Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
  const QString aside = path + QStringLiteral(".damaged-") + stamp;
  // The entry itself moves, a link as a link; an earlier one set aside is
  // never replaced.
  if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                  QFile::encodeName(aside).constData(), RENAME_NOREPLACE) == 0) {
    consoleLine(tag + " " + path.toStdString() + " " + cause + "; kept as " + aside.toStdString() + ", " +
                goingOn);
    return true;
  }
  consoleLine(tag + " " + path.toStdString() + " " + cause + " and cannot be set aside: " + std::strerror(errno));
  return false;
}

bool keepUnfitAside(const QString& path, StoreEntry kind, const std::string& tag, const std::string& goingOn) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    // Nothing stands at the name, so it is free and nothing is logged.
    if (errno == ENOENT) return true;
    consoleLine(tag + " " + failure("cannot look at", path));
    return false;
  }
  const std::optional<std::string> cause = unfitness(info, kind);
  return !cause || keepDamagedAside(path, tag, *cause, goingOn);
}

void ensurePrivateFolder(const QString& folder, const std::string& tag) {
  const QString parent = QFileInfo(folder).absolutePath();
  if (!QDir().mkpath(parent)) throw StorageError("Cannot make the folder " + parent.toStdString());
  if (!keepUnfitAside(folder, StoreEntry::folder, tag, "making it anew"))
    throw StorageError("Cannot set aside what stands at " + folder.toStdString());
  const QByteArray name = QFile::encodeName(folder);
  // EEXIST passes because whatever stands there is checked by the lstat below.
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) throw StorageError(failure("Cannot make", folder));
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0) throw StorageError(failure("Cannot read", folder));
  if (unfitness(info, StoreEntry::folder)) throw StorageError("Not a folder of this user: " + folder.toStdString());
  const unsigned mode = info.st_mode & 0777;
  // No group or other bits means it is already private. Example: mode 0755 has 055 set, so it is
  // closed to 0700 and the log shows 0755.
  if ((mode & 077) == 0) return;
  if (::chmod(name.constData(), 0700) != 0) throw StorageError(failure("Cannot close", folder));
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", mode);
  consoleLine(tag + " " + folder.toStdString() + " was open to others (mode " + octal + "); closed to 0700");
}

}  // namespace qel
