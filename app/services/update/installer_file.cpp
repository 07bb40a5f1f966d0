/*
 * Creates the installer as a new mode-0600 file, writes it in full, and hashes a file on disk in 1
 * MiB blocks. InstallerFile holds its descriptor until close or destruction, while sha256OfFile
 * opens its own and accepts only a regular file of the effective user.
 */
#include "app/services/update/installer_file.h"

#include "app/services/update/sha256.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qel {
namespace {

std::string failure(const char* what, const QString& path) {
  return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

bool isOwnRegularFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

InstallerFile::InstallerFile(const QString& path) : path_(path) {
  if (!keepUnfitAside(path, StoreEntry::file, kUpdaterTag, "downloading anew"))
    throw StorageError("Cannot set aside what stands at " + path.toStdString());
  const QByteArray name = QFile::encodeName(path);
  // A missing file is fine; any other unlink failure stops before anything is created.
  if (::unlink(name.constData()) != 0 && errno != ENOENT) throw StorageError(failure("Cannot replace", path));
  // O_CREAT with O_EXCL fails if anything, a link included, appeared at the path since the unlink.
  fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw StorageError(failure("Cannot create", path));
}

InstallerFile::~InstallerFile() {
  if (fd_ >= 0) ::close(fd_);
}

void InstallerFile::write(const QByteArray& bytes) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.constData() + written, size_t(bytes.size() - written));
    // An interrupted write is retried; a count of zero is treated as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw StorageError(failure("Cannot write", path_));
    written += n;
  }
}

void InstallerFile::close() {
  const int fd = fd_;
  // Cleared first, so the destructor does not close the descriptor a second time when this close
  // fails.
  fd_ = -1;
  if (::close(fd) != 0) throw StorageError(failure("Cannot close", path_));
}

std::optional<QString> sha256OfFile(const QString& path) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO; fstat then rejects it.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !isOwnRegularFile(info)) return std::nullopt;
  Sha256 hash;
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(block.data(), block.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return hash.hex();
    hash.add(QByteArrayView(block.constData(), n));
  }
}

}  // namespace qel
