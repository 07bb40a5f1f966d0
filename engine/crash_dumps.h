// Native crash dumps: a crash anywhere in the process becomes a minidump in
// the "crashes" folder of the state folder, which the application lists and
// deletes over the engine's channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/log_buffer.h"
#include "engine/os/crash_handler.h"
#include "engine/os/private_files.h"

namespace tarn {

// Exception codes of our own, besides the platform's.
constexpr uint32_t kStdTerminateCode = 0xE0514C01;
constexpr uint32_t kPureCallCode = 0xE0514C03;
// The code an uncaught C++ exception has in a dump.
constexpr uint32_t kCppExceptionCode = 0xE06D7363;

constexpr std::size_t kMaxDumpsKept = 5;
// Room for a dump's full path, terminator included.
constexpr std::size_t kDumpPathCapacity = 4096;

// Once per process, at engine registration: arms the handlers when the
// crashes folder can be had, then prunes old dumps. Log lines go to `log`
// when one is given. Never fails towards the caller.
void InstallCrashHandler(LogBuffer* log);

// The fatal-signal handler: writes the one dump of this process. A thread
// that crashes while another writes waits for that dump to be finished.
void WriteCrashDump(const os::FatalSignal& crash);

// The C++ runtime's failure hooks: each ends the process through a dump.
[[noreturn]] void PureCallHandler();
[[noreturn]] void TerminateHandler();

// Ends the process through a fatal signal that carries `code`; should that
// not end it, exits with the code, and should that return, aborts.
[[noreturn]] void RaiseFatalException(uint32_t code);

// "<folder>/crash-YYYYMMDD-HHMMSS-<pid>-0x<CODE>.dmp" (UTC time) into `out`.
// False when it does not fit `capacity` bytes with its terminator.
// Async-signal-safe.
bool FormatDumpPath(char* out, std::size_t capacity, const char* folder, int64_t utc_seconds,
                    uint32_t process_id, uint32_t code);

// "crashes" in the state folder, made when it is missing. Whatever stands at
// its name and is no private folder of ours (a link, a file, another
// user's folder, one that others can write in) is set aside and the folder
// made anew, so that dumps are written again; nothing is ever reached
// through a link. What was mended or refused goes to `log`.
os::OwnFolder OpenCrashesDir(LogBuffer* log = nullptr);

// Regular files directly in the crashes folder whose extension is exactly
// ".dmp", in ascending order of their paths (so oldest first).
std::vector<std::filesystem::path> ListDumps(LogBuffer* log = nullptr);
// ListDumps as UTF-8 texts; a path that is not UTF-8 becomes "".
std::vector<std::string> ListDumpPaths(LogBuffer* log = nullptr);

// Deletes all but the newest kMaxDumpsKept dumps and logs how many it tried.
void PruneDumps(LogBuffer* log);

// Deletes each path that names a ".dmp" entry directly in the crashes
// folder; a link is removed, never what it points to, and a folder stays.
void DeleteDumps(const std::vector<std::string>& paths, LogBuffer* log = nullptr);

}  // namespace tarn
