// What the engine's crash dump file names tell: when, which process, and
// which exception. The time, process id and code are read from the name
// only; the file itself is sent as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/services/async/scheduler.h"

namespace qel {

struct WindowsCrashDump {
  TimePoint time;  // UTC
  int64_t processId = 0;
  uint32_t exceptionCode = 0;

  // Reads the last component of the path (after the last "\" or "/"):
  // "crash-YYYYMMDD-HHMMSS-<pid>-0x<8 hex digits>.dmp". None when it does
  // not match, or the date, process id or code does not parse.
  static std::optional<WindowsCrashDump> fromPath(const std::string& path);
};

// "0x" and 8 upper-case hexadecimal digits.
std::string exceptionCodeText(uint32_t code);
// The platform's or our own name of the code, else its code text.
std::string exceptionName(uint32_t code);

// The text after the last "\" or "/".
std::string lastPathComponent(const std::string& path);

}  // namespace qel
