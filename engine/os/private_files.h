// Files and folders of the engine's own, reached and used through open
// descriptors: every entry is opened, written, renamed and removed relative
// to its folder, and no link at one of the engine's names is followed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::os {

enum class Durability {
  // On disk, with its folder's entry, before the call returns: for what
  // must survive a crash of the machine.
  kOnDisk,
  // The new contents on disk before they replace the old, the folder's
  // entry left to the system: for a file kept on disk already, when after a
  // crash either its old or its new contents serve.
  kReplacing,
  // Left to the system's cache: for a file that is read at once and
  // written afresh before every use, whose loss in a crash costs nothing.
  kCached,
};

// An open folder. Its path is the one it was reached by, for messages and
// for the programs that are handed files in it.
class Folder {
 public:
  Folder() = default;
  Folder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  const std::filesystem::path& path() const { return path_; }

  // What stands at `name` when it is there and is not a regular file of
  // the effective user ("a folder", "a link", "another user's file (uid
  // N)", "not a regular file"): where the engine writes a file of its own,
  // such an entry is in the way.
  std::optional<std::string> ForeignEntryAt(const std::string& name) const;
  // Renames the entry `name` itself (a link as a link) to
  // "<name>.damaged-<UTC time>", never over another entry. The new name,
  // or none with errno set.
  std::optional<std::string> SetAside(const std::string& name) const;
  // Renames `from` to `to`, replacing what is at `to` unless it is a folder.
  bool Rename(const std::string& from, const std::string& to) const;

  // Replaces `name` with a file holding `bytes` and `mode`, atomically: a
  // new file beside it, then renamed over it. Refuses a link, anything
  // that is not a regular file and another user's file at `name`.
  bool WriteFile(const std::string& name, std::string_view bytes, mode_t mode,
                 Durability durability) const;
  // The contents of a regular file of root or the effective user; nothing
  // when it is missing or not such a file.
  std::optional<std::string> ReadFile(const std::string& name) const;
  // True when `name` is gone afterwards; a link goes as a link, a folder
  // stays.
  bool RemoveFile(const std::string& name) const;
  // The names of the regular files in it (not links), as listed; an error
  // while listing ends the list with what was found.
  std::vector<std::string> RegularFiles() const;

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// A folder, or why it cannot be had: the path where it went wrong and the
// cause.
struct OpenedFolder {
  Folder folder;
  std::string fault;
};

// Walks `path` down from the root one folder at a time, each opened without
// following a link and each one that root and the effective user alone can
// change (trust.h). A link on the way is followed only when it is root's or
// the effective user's. Missing folders are made with `create` when given.
OpenedFolder OpenTrustedPath(const std::filesystem::path& path, std::optional<mode_t> create = std::nullopt);

// What stands at one of the engine's own folder names and is not such a
// folder: always set aside when it is a link or no folder at all; a folder
// of another user or one that others can write in is refused or set aside.
enum class ForeignFolder { kRefuse, kSetAside };

struct OwnFolder {
  Folder folder;
  // The mode of a folder of ours that was open to others beyond `mode` and
  // is now closed to it.
  std::optional<unsigned> closed_from;
  // What was set aside, as what it was and where it went.
  std::optional<std::pair<std::string, std::filesystem::path>> set_aside;
  // Why there is none: the path and the cause.
  std::string fault;
};

// The folder `name` in `parent`, of the effective user and changed by
// nobody else: made with `mode` when it is missing, mended as above.
OwnFolder OpenOwnFolder(const Folder& parent, const std::string& name, mode_t mode, ForeignFolder foreign);

// The single files of a folder reached by OpenTrustedPath, by full path.
bool WritePrivateFile(const std::filesystem::path& file, std::string_view bytes,
                      Durability durability = Durability::kOnDisk);
std::optional<std::string> ReadPrivateFile(const std::filesystem::path& file);
bool RemovePrivateFile(const std::filesystem::path& file);

}  // namespace tarn::os
