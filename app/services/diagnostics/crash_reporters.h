// Pending native crash reports, sent once at start. The engine lists the
// dumps its crash handler wrote; each becomes a fatal event with the dump
// attached, and is deleted only once its event is queued for sending, so a
// dump is reported once and never lost. With reporting off, nothing will
// ever send them: the dumps are deleted unreported.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <optional>

#include "app/services/diagnostics/windows_crash_dump.h"
#include "app/services/errors/error_event.h"

namespace qel {

class WindowsCrashReporter {
 public:
  // Larger dumps are reported without their file.
  static constexpr int64_t kMaxAttachedBytes = 15728640;

  // Never throws; whatever fails ends the flush, and the dumps not yet
  // deleted are found again at the next start.
  static QCoro::Task<void> flush();

  // The fatal event of a dump, with its file when given.
  static ErrorEvent crashEvent(const WindowsCrashDump& dump, const std::string& fileName,
                               std::optional<QByteArray> content);
};

// The background service's dumps. This platform runs none, so there are
// never any.
class DaemonCrashReporter {
 public:
  static QCoro::Task<void> flush();
};

}  // namespace qel
