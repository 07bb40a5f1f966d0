// The engine's state folder, "<local application data>/QEL/tunnel". It holds
// the runtime's "xray.json" and "config.json", the crash dumps' folder
// "crashes" and whatever else the engine must find again after a crash.
#pragma once

#include <filesystem>
#include <string>

#include "engine/log_buffer.h"
#include "engine/os/private_files.h"

namespace tarn {

// Opens the folder, making it and any missing parent, on every call. The
// local application data folder is reached through folders that only root
// and the effective user can change (whoever else could would swap the
// files in it). "QEL" and "tunnel" are the engine's own: a link or a file at
// their names is set aside and the folder made anew, one of ours open to
// others is closed to 0700, and another user's folder or one that others can
// write in is refused. The fault names the path and the cause; what was
// mended or refused is logged.
os::OpenedFolder StateDir(LogBuffer* log = nullptr);

// One of the engine's own folders in `parent`, mended as above, with what
// was done logged; what stands at its name and is no private folder of ours
// is refused or set aside as `foreign` says.
os::OwnFolder OpenEngineFolder(const os::Folder& parent, const std::string& name, os::ForeignFolder foreign,
                               LogBuffer* log);

// Clears the name of one of the engine's own files in `folder`: what stands
// there and is not a regular file of ours (a folder, a link, another user's
// file) is set aside as "<name>.damaged-<UTC time>", with a log line, so
// that the file is written anew. False when it cannot be.
bool ClearOwnFileName(const os::Folder& folder, const std::string& name, LogBuffer* log);

}  // namespace tarn
