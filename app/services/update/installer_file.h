// The installer on disk. Another local user must not be able to swap or
// read it between download and launch, so the folder and the file belong
// to the effective user alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace qel {

// The disk refused: a folder or file could not be made, written or closed.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates `folder` and its parents; throws StorageError unless it then is a
// real folder (not a link) of the effective user closed to everybody else.
void ensurePrivateFolder(const QString& folder);

// A file made anew for writing: whatever was at the path is removed first,
// and a link put there in between is never followed. Mode 0600.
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
