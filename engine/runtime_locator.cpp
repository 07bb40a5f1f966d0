#include "engine/runtime_locator.h"

#include <system_error>

#include "engine/os/folders.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

bool IsTrustedProgramFile(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || status.type() != fs::file_type::regular) return false;
  return (status.permissions() & (fs::perms::group_write | fs::perms::others_write)) ==
         fs::perms::none;
}

}  // namespace

std::optional<fs::path> LocateRuntimeIn(const std::string& file_name,
                                        const std::vector<std::optional<fs::path>>& folders) {
  for (const auto& folder : folders) {
    if (!folder) continue;
    const auto candidate = *folder / file_name;
    if (IsTrustedProgramFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> LocateRuntime(const std::string& file_name) {
  return LocateRuntimeIn(file_name, {os::EngineModuleFolder(), os::MainModuleFolder()});
}

std::optional<fs::path> LocateXrayExecutable() { return LocateRuntime(kXrayExecutableName); }

}  // namespace tarn
