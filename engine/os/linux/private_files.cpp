/*
 * Keeps the engine's private files in folders reached by descriptor. OpenTrustedPath walks an
 * absolute path from / one component at a time, checks each folder it passes with
 * UntrustedBecause, resolves links itself, and returns a Folder holding the last descriptor.
 * Folder methods act on single entry names relative to that descriptor through the *at calls.
 * OpenOwnFolder makes or reuses one folder below a Folder, narrowing loose permissions and setting
 * aside what is not the caller's. The three *PrivateFile functions open the parent through
 * ParentOf, with the same walk.
 */
#include "engine/os/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <random>
#include <string>

#include "engine/os/trust.h"

namespace tarn::os {
namespace {

// At most this many links are followed on one path, as the kernel's limit.
constexpr int kMostLinks = 40;
// Used for the folder OpenOwnFolder keeps: a real descriptor, unlike O_PATH, and a link at the
// final name fails to open rather than being followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// On the way down only the right to pass through is needed, as for a path.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Owns one descriptor and closes it when destroyed, unless release has handed it on.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now so that a failure of close can be reported.
  bool Close() { return close(release()) == 0; }

 private:
  int fd_;
};

// Accepts root or this process's effective user as owner.
bool IsRootsOrMine(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

std::string Uid(const struct stat& info) { return "(uid " + std::to_string(info.st_uid) + ")"; }

// A name of one entry in one folder: no separator, not "." or "..".
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Builds a name with a UTC stamp to the millisecond: a tv_nsec of 7,250,000 gives "007" after the
// seconds. Empty when the clock or formatting fails, which SetAside takes as failure.
std::string AsideName(const std::string& name) {
  timespec now {};
  struct tm utc {};
  char stamp[32] = {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !gmtime_r(&now.tv_sec, &utc) ||
      strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc) == 0)
    return {};
  char millis[8] = {};
  snprintf(millis, sizeof millis, "%03ld", now.tv_nsec / 1000000);
  return name + ".damaged-" + stamp + millis;
}

// The components of a path in order; an absolute one starts with "/".
std::deque<std::string> Components(const std::filesystem::path& path) {
  // Empty parts are dropped: a trailing separator, as in "/var/lib/", yields "/", "var", "lib".
  std::deque<std::string> components;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (!text.empty()) components.push_back(text);
  }
  return components;
}

// Splits a full path into its folder, opened by a trusted walk, and its name.
std::optional<std::pair<Folder, std::string>> ParentOf(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // A path ending in a separator has an empty file name and is refused here.
  if (!IsEntryName(name)) return std::nullopt;
  // A bare name is looked up from the current folder.
  OpenedFolder parent = OpenTrustedPath(file.has_parent_path() ? file.parent_path() : ".");
  if (!parent.folder.ok()) return std::nullopt;
  return std::make_pair(std::move(parent.folder), name);
}

}  // namespace

// The old descriptor is closed before the other's is taken; the self check keeps it from closing
// its own.
Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

// Nullopt both when nothing stands at the name and when it is a regular file of this user; a
// string only for an entry of another kind or owner.
std::optional<std::string> Folder::ForeignEntryAt(const std::string& name) const {
  struct stat info {};
  if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return "a link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != geteuid()) return "another user's file " + Uid(info);
  return std::nullopt;
}

std::optional<std::string> Folder::SetAside(const std::string& name) const {
  const std::string aside = AsideName(name);
  // RENAME_NOREPLACE makes the rename fail, and this return nullopt, when an entry with the same
  // stamp already exists.
  if (aside.empty() || renameat2(fd_, name.c_str(), fd_, aside.c_str(), RENAME_NOREPLACE) != 0) return std::nullopt;
  return aside;
}

bool Folder::Rename(const std::string& from, const std::string& to) const {
  // Plain renameat: an existing entry named `to` is replaced.
  return renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool Folder::WriteFile(const std::string& name, std::string_view bytes, mode_t mode, Durability durability) const {
  if (!ok() || !IsEntryName(name)) return false;
  // What is there already must be a file of ours: a link, a FIFO or another
  // user's file stays untouched.
  struct stat info {};
  // A missing file is fine; any other fstatat error ends the write.
  if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // A new file beside it, made exclusively, then renamed over it: a crash
  // leaves the old contents or the new, never a part.
  std::random_device random;
  std::string temporary;
  int made = -1;
  // Up to 16 random names are tried, and only a clash (EEXIST) leads to another try; after 16
  // clashes made is still -1, so the check below fails.
  for (int attempt = 0; made < 0 && attempt < 16; ++attempt) {
    temporary = name + "." + std::to_string(random()) + ".tmp";
    // The file starts at 0600, and fchmod then sets mode exactly, unaffected by the umask.
    made = openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0 && errno != EEXIST) return false;
  }
  Fd file(made);
  if (file.get() < 0) return false;
  std::size_t written = 0;
  bool good = fchmod(file.get(), mode) == 0;
  while (good && written < bytes.size()) {
    const ssize_t n = write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin.
    if (n <= 0) good = false;
    else written += static_cast<std::size_t>(n);
  }
  good = good && (durability == Durability::kCached || fsync(file.get()) == 0);
  // Close runs even after a failure, and its result counts only when the rest succeeded.
  good = file.Close() && good;
  // On failure the temporary is removed and the old file stays as it was.
  if (!good || renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
    unlinkat(fd_, temporary.c_str(), 0);
    return false;
  }
  // The rename itself reaches the disk with the folder, opened for it.
  if (durability == Durability::kOnDisk) {
    Fd folder(openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) fsync(folder.get());
  }
  return true;
}

std::optional<std::string> Folder::ReadFile(const std::string& name) const {
  if (!ok() || !IsEntryName(name)) return std::nullopt;
  // O_NONBLOCK keeps a FIFO at the name from blocking the open, and fstat below then rejects it as
  // not regular; O_NOFOLLOW makes a link fail.
  Fd file(openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  // Unlike WriteFile, a root-owned file is accepted here.
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || !IsRootsOrMine(info)) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

bool Folder::RemoveFile(const std::string& name) const {
  if (!ok() || !IsEntryName(name)) return false;
  // An entry already gone counts as removed.
  return unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT;
}

std::vector<std::string> Folder::RegularFiles() const {
  std::vector<std::string> names;
  // The listing reads through a descriptor of its own, which closedir ends.
  const int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  // fdopendir owns listing on success; on failure it is closed here.
  DIR* folder = fdopendir(listing);
  if (!folder) {
    close(listing);
    return names;
  }
  // Stat without following leaves links out, and "." and ".." are folders, so only plain files are
  // named.
  while (const dirent* entry = readdir(folder)) {
    struct stat info {};
    if (fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      names.emplace_back(entry->d_name);
  }
  closedir(folder);
  return names;
}

OpenedFolder OpenTrustedPath(const std::filesystem::path& path, std::optional<mode_t> create) {
  std::error_code error;
  // A relative path is made absolute from the current folder.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return {{}, path.string() + " cannot be examined: " + error.message()};
  std::deque<std::string> left = Components(absolute);
  left.pop_front();  // the root
  Fd at(open("/", kPassFlags));
  std::filesystem::path reached = "/";
  int links = 0;
  const auto examine = [&](int fd) -> std::optional<std::string> {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    return UntrustedBecause(info);
  };
  if (at.get() < 0) return {{}, std::string("/ cannot be opened: ") + std::strerror(errno)};
  if (const auto why = examine(at.get())) return {{}, "/ " + *why};
  while (!left.empty()) {
    const std::string name = left.front();
    left.pop_front();
    if (name == ".") continue;
    // kPassFlags hold O_NOFOLLOW, so a link here fails to open and is handled below.
    int next = openat(at.get(), name.c_str(), kPassFlags);
    // Only a missing folder is made, and EEXIST from one made in between is accepted; either way
    // it is reopened and examined like the rest.
    if (next < 0 && errno == ENOENT && create) {
      if (mkdirat(at.get(), name.c_str(), *create) != 0 && errno != EEXIST)
        return {{}, (reached / name).string() + " cannot be made: " + std::strerror(errno)};
      next = openat(at.get(), name.c_str(), kPassFlags);
    }
    if (next < 0) {
      const int cause = errno;
      struct stat entry {};
      const bool seen = fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
      // Anything but a link that cannot be opened ends the walk, and the message says whether it
      // exists but is no folder.
      if (!seen || !S_ISLNK(entry.st_mode)) {
        return {{}, (reached / name).string() +
                        (seen && !S_ISDIR(entry.st_mode) ? " is not a folder"
                                                         : " cannot be opened: " + std::string(std::strerror(cause)))};
      }
      // A link in a trusted folder that only a trusted user could have made.
      if (!IsRootsOrMine(entry))
        return {{}, (reached / name).string() + " is a link of another user " + Uid(entry)};
      // More than kMostLinks link steps on one path, loops included, end the walk.
      if (++links > kMostLinks) return {{}, (reached / name).string() + " leads through too many links"};
      char target[4096];
      const ssize_t length = readlinkat(at.get(), name.c_str(), target, sizeof target);
      if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return {{}, (reached / name).string() + " is a link that cannot be read"};
      const std::filesystem::path to(std::string(target, static_cast<std::size_t>(length)));
      std::deque<std::string> through = Components(to);
      // An absolute target restarts the walk at /; a relative one is resolved from the link's own
      // folder.
      if (to.is_absolute()) {
        through.pop_front();
        at.Reset(open("/", kPassFlags));
        reached = "/";
        if (at.get() < 0) return {{}, std::string("/ cannot be opened: ") + std::strerror(errno)};
      }
      // The target's parts go before what is left: a link "data" to "../store/data", with "x"
      // still to come, leaves "..", "store", "data", "x".
      left.insert(left.begin(), through.begin(), through.end());
      continue;
    }
    Fd opened(next);
    // reached only names the place for messages; the descriptor itself resolves "..".
    reached = name == ".." ? reached.parent_path() : reached / name;
    if (const auto why = examine(opened.get())) return {{}, reached.string() + " " + *why};
    at.Reset(opened.release());
  }
  // The Folder keeps the path as given, not the one reached through links.
  return {Folder(at.release(), path), {}};
}

// Each return sets either folder or fault; set_aside records a damaged entry that was moved away
// first.
OwnFolder OpenOwnFolder(const Folder& parent, const std::string& name, mode_t mode, ForeignFolder foreign) {
  OwnFolder result;
  const auto path = parent.path() / name;
  // Twice at most: once more after setting aside what stood in the way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // mkdirat's mode is narrowed by the umask; EEXIST means reuse what is there.
    if (mkdirat(parent.fd(), name.c_str(), mode) != 0 && errno != EEXIST) {
      result.fault = path.string() + " cannot be made: " + std::strerror(errno);
      return result;
    }
    Fd fd(openat(parent.fd(), name.c_str(), kFolderFlags));
    std::string damage;
    bool always_aside = false;
    struct stat info {};
    if (fd.get() < 0) {
      const int cause = errno;
      const bool seen = fstatat(parent.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
      // A link or a non-folder at the name is set aside whatever `foreign` says; any other open
      // error is a fault.
      always_aside = seen && (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode));
      if (!always_aside) {
        result.fault = path.string() + " cannot be opened: " + std::strerror(cause);
        return result;
      }
      damage = S_ISLNK(info.st_mode) ? "a link" : "no folder";
    } else if (fstat(fd.get(), &info) != 0) {
      result.fault = path.string() + " cannot be examined: " + std::strerror(errno);
      return result;
    } else if (info.st_uid != geteuid()) {
      damage = "another user's folder " + Uid(info);
    } else if (const auto writable = WritableByOthersBecause(info)) {
      damage = "a folder that " + *writable;
    } else {
      // Only group and other bits beyond mode are narrowed: an existing 0775 with mode 0700 gives
      // 075, so the folder becomes 0700 and closed_from records 0775.
      if ((info.st_mode & 077 & ~mode) != 0) {
        if (fchmod(fd.get(), mode) != 0) {
          result.fault = path.string() + " is open to others and cannot be closed: " + std::strerror(errno);
          return result;
        }
        result.closed_from = info.st_mode & 07777;
      }
      result.folder = Folder(fd.release(), path);
      return result;
    }
    // kRefuse only stops setting aside a folder of another user or one that others can write.
    if (!always_aside && foreign == ForeignFolder::kRefuse) {
      result.fault = path.string() + " is " + damage;
      return result;
    }
    const auto aside = parent.SetAside(name);
    if (!aside) {
      result.fault = path.string() + " is " + damage + " and cannot be set aside: " + std::strerror(errno);
      return result;
    }
    // After the rename, the loop makes the folder again.
    result.set_aside.emplace(damage, parent.path() / *aside);
  }
  // Reached when the second attempt still found damage.
  result.fault = path.string() + " cannot be made anew";
  return result;
}

bool WritePrivateFile(const std::filesystem::path& file, std::string_view bytes, Durability durability) {
  const auto parent = ParentOf(file);
  // Files are written with mode 0600.
  return parent && parent->first.WriteFile(parent->second, bytes, 0600, durability);
}

std::optional<std::string> ReadPrivateFile(const std::filesystem::path& file) {
  const auto parent = ParentOf(file);
  if (!parent) return std::nullopt;
  return parent->first.ReadFile(parent->second);
}

bool RemovePrivateFile(const std::filesystem::path& file) {
  const auto parent = ParentOf(file);
  return parent && parent->first.RemoveFile(parent->second);
}

}  // namespace tarn::os
