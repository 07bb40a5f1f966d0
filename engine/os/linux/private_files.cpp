#include "engine/os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarn::os {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failure of close can be reported.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool IsPrivateRegularFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

PrivateFolder EnsurePrivateFolder(const std::filesystem::path& folder) {
  PrivateFolder result;
  if (mkdir(folder.c_str(), 0700) == 0) {
    result.ok = true;
    return result;
  }
  if (errno != EEXIST) {
    result.fault = std::string("cannot be made: ") + std::strerror(errno);
    return result;
  }
  // Opened without following a link, so that the folder examined and the
  // one closed are the same.
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0) {
    const int error = errno;
    struct stat entry {};
    const bool seen = lstat(folder.c_str(), &entry) == 0;
    result.fault = seen && S_ISLNK(entry.st_mode)  ? "is a link"
                   : seen && !S_ISDIR(entry.st_mode) ? "is not a folder"
                                                     : std::strerror(error);
    return result;
  }
  if (fstat(fd.get(), &info) != 0) {
    result.fault = std::strerror(errno);
    return result;
  }
  if (info.st_uid != geteuid()) {
    result.fault = "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    return result;
  }
  if ((info.st_mode & 077) != 0) {
    if (fchmod(fd.get(), 0700) != 0) {
      result.fault = std::string("is open to others and cannot be closed: ") + std::strerror(errno);
      return result;
    }
    result.closed_from = info.st_mode & 07777;
  }
  result.ok = true;
  return result;
}

std::optional<std::string> ForeignEntryAt(const std::filesystem::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return "a link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != geteuid()) return "another user's file (uid " + std::to_string(info.st_uid) + ")";
  return std::nullopt;
}

std::optional<std::filesystem::path> SetAside(const std::filesystem::path& path) {
  timespec now {};
  struct tm utc {};
  char stamp[32] = {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !gmtime_r(&now.tv_sec, &utc) ||
      strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc) == 0)
    return std::nullopt;
  char millis[8] = {};
  snprintf(millis, sizeof millis, "%03ld", now.tv_nsec / 1000000);
  std::filesystem::path aside = path;
  aside += std::string(".damaged-") + stamp + millis;
  if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) return std::nullopt;
  return aside;
}

bool WritePrivateFile(const std::filesystem::path& file, std::string_view bytes, Durability durability) {
  // What is there already must be a file of ours: a link, a FIFO or another
  // user's file stays untouched.
  struct stat info {};
  if (lstat(file.c_str(), &info) == 0) {
    if (!IsPrivateRegularFile(info)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // A new file beside it (mode 0600, made exclusively), then renamed over
  // it: a crash leaves the old contents or the new, never a part.
  std::string temporary = file.string() + ".XXXXXX";
  Fd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  std::size_t written = 0;
  bool ok = fchmod(fd.get(), 0600) == 0;
  while (ok && written < bytes.size()) {
    const ssize_t n = write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<std::size_t>(n);
  }
  ok = ok && (durability == Durability::kCached || fsync(fd.get()) == 0);
  ok = fd.Close() && ok;
  if (!ok || rename(temporary.c_str(), file.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  if (durability != Durability::kOnDisk) return true;
  // The rename itself reaches the disk with the folder.
  Fd folder(open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) fsync(folder.get());
  return true;
}

std::optional<std::string> ReadPrivateFile(const std::filesystem::path& file) {
  Fd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !IsPrivateRegularFile(info)) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

bool RemovePrivateFile(const std::filesystem::path& file) {
  return unlink(file.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tarn::os
