// Whether a folder or file could be changed by a user other than root and
// the effective one: the engine runs what it finds and trusts what it
// reads, with the rights of the user who started it.
#pragma once

#include <filesystem>

namespace tarn::os {

// A folder of root or the effective user in which nobody else can add,
// remove or rename entries: not writable by group or others, unless the
// sticky bit keeps them to their own entries.
bool IsTrustedFolder(const std::filesystem::path& folder);

// The folder and each folder above it are trusted.
bool IsTrustedFolderPath(const std::filesystem::path& folder);

// A regular file of root or the effective user, not writable by group or
// others, in a trusted folder.
bool IsTrustedProgramFile(const std::filesystem::path& file);

}  // namespace tarn::os
