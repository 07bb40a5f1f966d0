#include "engine/os/trust.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarn::os {
namespace {

bool OwnedByRootOrMe(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

}  // namespace

bool IsTrustedFolder(const std::filesystem::path& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !OwnedByRootOrMe(info)) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

bool IsTrustedFolderPath(const std::filesystem::path& folder) {
  const auto absolute = std::filesystem::absolute(folder);
  for (auto at = absolute;; at = at.parent_path()) {
    if (!IsTrustedFolder(at)) return false;
    if (at == at.parent_path()) return true;
  }
}

bool IsTrustedProgramFile(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !OwnedByRootOrMe(info)) return false;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return IsTrustedFolder(file.parent_path());
}

}  // namespace tarn::os
