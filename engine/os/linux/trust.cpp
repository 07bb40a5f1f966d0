/*
 * Decides from stat fields whether a folder or program file could be changed by an account other
 * than root and the effective user. The path form of UntrustedBecause stats the path and passes
 * the result to the stat form, which checks the type, then the owner, then the sticky bit, and
 * leaves the write bits to WritableByOthersBecause. A group write bit passes only when
 * GroupOfRootAndMeAlone finds no other account in the group's member list or among the primary
 * groups. IsTrustedProgramFile applies stricter file checks and then the folder test to the file's
 * parent.
 */
#include "engine/os/trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarn::os {
namespace {

// Only the effective uid counts here, not the real one.
bool OwnedByRootOrMe(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

std::vector<char> EntryBuffer(int name) {
  const long size = sysconf(name);
  // sysconf gives -1 when the system sets no limit, and a 16384-byte buffer is used then.
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

// No account but root and the effective user is in the group, neither as a
// listed member nor by its primary group. Unknown groups count as shared.
bool GroupOfRootAndMeAlone(gid_t gid) {
  const uid_t me = geteuid();
  std::vector<char> own_buffer = EntryBuffer(_SC_GETPW_R_SIZE_MAX);
  passwd own{};
  passwd* own_found = nullptr;
  // If the effective user's own account cannot be looked up, the group counts as shared.
  if (getpwuid_r(me, &own, own_buffer.data(), own_buffer.size(), &own_found) != 0 || !own_found) return false;
  std::vector<char> group_buffer = EntryBuffer(_SC_GETGR_R_SIZE_MAX);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, group_buffer.data(), group_buffer.size(), &found) != 0 || !found) return false;
  // A group whose member list holds only root and the effective user's own name passes this step.
  for (char** member = entry.gr_mem; *member; ++member) {
    if (std::strcmp(*member, own.pw_name) != 0 && std::strcmp(*member, "root") != 0) return false;
  }
  // The account database is walked with one cursor for the whole process.
  static std::mutex walk;
  // The lock spans setpwent to endpwent, so callers in this process never interleave on the shared
  // cursor.
  std::lock_guard<std::mutex> lock(walk);
  std::vector<char> buffer = EntryBuffer(_SC_GETPW_R_SIZE_MAX);
  bool alone = true;
  setpwent();
  passwd account{};
  passwd* next = nullptr;
  // The walk stops at the first other account found, or when getpwent_r reports the end or an
  // error.
  while (alone && getpwent_r(&account, buffer.data(), buffer.size(), &next) == 0 && next) {
    if (account.pw_gid == gid && account.pw_uid != me && account.pw_uid != 0) alone = false;
  }
  endpwent();
  return alone;
}

}  // namespace

std::optional<std::string> UntrustedBecause(const std::filesystem::path& folder) {
  struct stat info {};
  // stat follows links, so a link to a folder is judged by its target.
  if (stat(folder.c_str(), &info) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
  return UntrustedBecause(info);
}

std::optional<std::string> UntrustedBecause(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return "is not a folder";
  if (!OwnedByRootOrMe(info)) return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  // With the sticky bit set, write bits are not checked, since others can only touch their own
  // entries.
  if ((info.st_mode & S_ISVTX) != 0) return std::nullopt;
  return WritableByOthersBecause(info);
}

std::optional<std::string> WritableByOthersBecause(const struct stat& info) {
  if ((info.st_mode & S_IWOTH) != 0) return "is writable by every user";
  // The account walk runs only when the group write bit is set.
  if ((info.st_mode & S_IWGRP) != 0 && !GroupOfRootAndMeAlone(info.st_gid))
    return "is writable by group " + std::to_string(info.st_gid) + ", which other users belong to";
  return std::nullopt;
}

bool IsTrustedFolder(const std::filesystem::path& folder) { return !UntrustedBecause(folder); }

bool IsTrustedProgramFile(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !OwnedByRootOrMe(info)) return false;
  // Unlike folders, files get no exemption for a private group: any group or other write bit
  // refuses the file.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  // A bare file name has an empty parent path, which stat cannot examine, so that file is refused.
  return IsTrustedFolder(file.parent_path());
}

}  // namespace tarn::os
