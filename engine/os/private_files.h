// Files and folders that only the effective user may read or change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::os {

struct PrivateFolder {
  bool ok = false;
  // The mode of a folder of ours that was open to group or others and is
  // now closed to 0700.
  std::optional<unsigned> closed_from;
  // Why it is not a private folder, when not ok.
  std::string fault;
};

// Makes `folder` a folder (not a link) of the effective user with no access
// for group or others: creates it with mode 0700 when it is missing (its
// parent must exist), and closes one of ours that is open. Another user's
// folder, a link or anything else at its name is left as it is.
PrivateFolder EnsurePrivateFolder(const std::filesystem::path& folder);

// What stands at `file` when it is there and is not a regular file of the
// effective user ("a folder", "a link", "another user's file", ...): where
// the engine writes a file of its own, such an entry is in the way.
std::optional<std::string> ForeignEntryAt(const std::filesystem::path& file);

// Renames the entry at `path` itself (a link as a link) to
// "<path>.damaged-<UTC time>" beside it, never over another entry. The new
// path, or none with errno set.
std::optional<std::filesystem::path> SetAside(const std::filesystem::path& path);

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

// Replaces `file` with one holding `bytes`, mode 0600, atomically: written to
// a new file beside it, then renamed over it. Refuses a link, anything that
// is not a regular file and another user's file at `file`.
bool WritePrivateFile(const std::filesystem::path& file, std::string_view bytes,
                      Durability durability = Durability::kOnDisk);

// The contents of a regular file of the effective user, read without
// following a link; nothing when it is missing or not such a file.
std::optional<std::string> ReadPrivateFile(const std::filesystem::path& file);

// True when `file` is gone afterwards.
bool RemovePrivateFile(const std::filesystem::path& file);

}  // namespace tarn::os
