#include "engine/os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

bool EnsurePrivateFolder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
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
