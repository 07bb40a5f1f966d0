#include "engine/os/folders.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarn::os {
namespace {

std::optional<std::filesystem::path> HomeFromPasswd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> MainProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // A path that fills the buffer may have been cut: unreadable.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length)));
}

void EngineCodeAddress() {}

}  // namespace

std::optional<std::filesystem::path> LocalAppDataFolder() {
  // Relative values are to be ignored, as the base directory rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const auto home = HomeFromPasswd();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> EngineModuleFolder() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&EngineCodeAddress), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 || !map) {
    return std::nullopt;
  }
  // The main program's map has an empty name: the engine is linked into it.
  if (!map->l_name || map->l_name[0] == '\0') return MainModuleFolder();
  std::filesystem::path path(map->l_name);
  if (!path.is_absolute()) return std::nullopt;
  return path.parent_path();
}

std::optional<std::filesystem::path> MainModuleFolder() {
  const auto path = MainProgramPath();
  if (!path) return std::nullopt;
  return path->parent_path();
}

}  // namespace tarn::os
