// Whether a folder or file could be changed by a user other than root and
// the effective one: the engine runs what it finds and trusts what it
// reads, with the rights of the user who started it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tarn::os {

// Why a user other than root and the effective one could add, remove or
// rename entries in `folder`: it is missing or no folder, another user owns
// it, or it is writable by others or by a group another user belongs to,
// without the sticky bit that keeps them to their own entries. None when
// nobody else can. A group that only the effective user belongs to (the
// personal group a umask of 002 shares with) is no other user.
std::optional<std::string> UntrustedBecause(const std::filesystem::path& folder);
// The same for a folder already examined (its lstat or fstat).
std::optional<std::string> UntrustedBecause(const struct stat& folder);
// Why a user other than root and the effective one could add entries to a
// folder of the effective user: writable by all, or by a group another
// user belongs to. The sticky bit does not help here: others could still
// add entries of their own.
std::optional<std::string> WritableByOthersBecause(const struct stat& folder);

// A folder of root or the effective user that nobody else can change.
bool IsTrustedFolder(const std::filesystem::path& folder);

// A regular file of root or the effective user, not writable by group or
// others, in a trusted folder.
bool IsTrustedProgramFile(const std::filesystem::path& file);

}  // namespace tarn::os
