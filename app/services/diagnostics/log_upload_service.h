// Sends the program's diagnostic report to the backend when the user asks
// for it, at most once every five minutes, then empties the local logs of
// what was sent.
#pragma once

#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/debug_log/debug_log_entry.h"

namespace qel {

class ApiClient;

// An upload asked for too soon after the last one.
class LogUploadCooldownException : public std::runtime_error {
 public:
  explicit LogUploadCooldownException(Millis remaining);
  Millis remaining;
};

// The report as sent, and the request-log entries it carries.
struct LogReport {
  std::string text;
  std::vector<DebugLogEntry> httpEntries;
};

class LogUploadService {
 public:
  static constexpr const char* kStampKey = "last_logs_upload_at_ms";
  static constexpr Millis kCooldown{300000};

  static LogUploadService& instance();

  // Zero when no upload was stamped or the cooldown has passed; never more
  // than the cooldown itself, so a clock set back cannot block uploads.
  Millis cooldownRemaining() const;

  // The backend's upload id, or none. Throws LogUploadCooldownException
  // within the cooldown, without collecting anything, and passes every
  // upload failure on; only a success stamps and clears.
  QCoro::Task<std::optional<std::string>> collectAndUpload(ApiClient& client, std::string description);

  // The plain-text report; each section that fails says so in its own line.
  static QCoro::Task<LogReport> _collect(ApiClient& client);
  // One line of the report's request log.
  static std::string httpLine(const DebugLogEntry& entry);

 private:
  LogUploadService() = default;

  static QCoro::Task<std::optional<std::string>> _sessionId();
  static QCoro::Task<void> _clearSentLogs(std::vector<DebugLogEntry> sent);
};

}  // namespace qel
