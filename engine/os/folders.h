// Where the platform keeps things: the user's local application data and the
// folders of the engine's module and of the host program.
#pragma once

#include <filesystem>
#include <optional>

namespace tarn::os {

// An absolute $XDG_DATA_HOME, else ".local/share" in the effective user's
// home from the password database. Nothing when neither is known.
std::optional<std::filesystem::path> LocalAppDataFolder();

// The folder of the module that holds the engine's code.
std::optional<std::filesystem::path> EngineModuleFolder();

// The folder of the process's main program.
std::optional<std::filesystem::path> MainModuleFolder();

}  // namespace tarn::os
