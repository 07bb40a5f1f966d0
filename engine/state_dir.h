// The engine's state folder, "<local application data>/QEL/tunnel". It holds
// the runtime's "xray.json" and "config.json", the crash dumps' folder
// "crashes" and whatever else the engine must find again after a crash.
#pragma once

#include <filesystem>
#include <optional>

#include "engine/log_buffer.h"

namespace tarn {

// Creates the folder and any missing parent on every call. "QEL" and
// "tunnel" are the engine's own: one of ours open to others is closed to
// 0700. Nothing when the local application data folder is unknown, a folder
// cannot be made, "QEL" or "tunnel" is a link, no folder or another user's,
// or another user could change a folder above them (they could swap the
// files in it). What was mended or refused is logged with its path and cause.
std::optional<std::filesystem::path> StateDir(LogBuffer* log = nullptr);

// Clears the name of one of the engine's own files in the state folder:
// what stands there and is not a regular file of ours (a folder, a link,
// another user's file) is set aside as "<file>.damaged-<UTC time>", with a
// log line, so that the file is written anew. False when it cannot be.
bool ClearOwnFileName(const std::filesystem::path& file, LogBuffer* log);

}  // namespace tarn
