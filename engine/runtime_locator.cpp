/*
 * Searches the candidate folders in order, engine module folder first, then the host program's,
 * for the named runtime that passes the trusted-program test.
 */
#include "engine/runtime_locator.h"

#include "engine/os/folders.h"
#include "engine/os/trust.h"

namespace tarn {

namespace fs = std::filesystem;

std::optional<fs::path> LocateRuntimeIn(const std::string& file_name,
                                        const std::vector<std::optional<fs::path>>& folders) {
  for (const auto& folder : folders) {
    if (!folder) continue;
    const auto candidate = *folder / file_name;
    // A file that exists but fails the test is passed over, so a later folder can still supply the
    // runtime.
    if (os::IsTrustedProgramFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> LocateRuntime(const std::string& file_name) {
  return LocateRuntimeIn(file_name, {os::EngineModuleFolder(), os::MainModuleFolder()});
}

std::optional<fs::path> LocateXrayExecutable() { return LocateRuntime(kXrayExecutableName); }

}  // namespace tarn
