// The installer on disk. Another local user must not be able to swap or
// read it between download and launch, so the folder and the file belong
// to the effective user alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "app/services/storage/damaged_entry.h"

namespace qel {

// What the updater's lines on the console begin with.
inline constexpr char kUpdaterTag[] = "[UPDATE]";

// A file made anew for writing: an earlier file of the effective user at
// the path is removed first, anything else there is kept aside, and a link
// put there in between is never followed. Mode 0600.
class InstallerFile {
 public:
  explicit InstallerFile(const QString& path);  // throws StorageError
  ~InstallerFile();
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;

  void write(const QByteArray& bytes);  // throws StorageError
  void close();                         // throws StorageError

 private:
  QString path_;
  int fd_ = -1;
};

// Lower-case hexadecimal SHA-256 of a regular file of the effective user,
// read without following a link; none when it cannot be read.
std::optional<QString> sha256OfFile(const QString& path);

}  // namespace qel
