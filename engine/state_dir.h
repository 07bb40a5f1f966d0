// The engine's state folder, "<local application data>/QEL/tunnel". It holds
// the runtime's "xray.json" and "config.json", the crash dumps' folder
// "crashes" and whatever else the engine must find again after a crash.
#pragma once

#include <filesystem>
#include <optional>

namespace tarn {

// Creates the folder and any missing parent on every call. Nothing when the
// local application data folder is unknown, a folder cannot be made,
// "QEL" or "tunnel" is not a real folder of the effective user closed to
// everybody else (mode 0700), or another user could change a folder above
// them: another user could swap the files in it.
std::optional<std::filesystem::path> StateDir();

}  // namespace tarn
