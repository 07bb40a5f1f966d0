/*
 * Builds the diagnostic report from device details, the request log and the tunnel log, uploads
 * it, then clears what went out. collectAndUpload checks the cooldown against a stamp kept in
 * preferences, collects the text with _collect, asks the keepalive host for a session id, uploads,
 * and only then writes a new stamp and clears the logs. Each report section catches its own
 * failure and writes a line saying it is unavailable, so one broken source does not stop the
 * report. The request-log entries gathered for the report travel in LogReport, so that only those
 * are removed afterwards and entries logged meanwhile stay.
 */
#include "app/services/diagnostics/log_upload_service.h"

#include <algorithm>
#include <exception>

#include "app/core/v2ray/vantle_v2ray.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/api/app_info.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/debug_log/iso_time.h"
#include "app/services/diagnostics/xray_log_service.h"
#include "app/services/platform/keepalive_client.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

// duration_cast truncates toward zero, so 59999 ms left reads "59s left" and anything under a
// second reads "0s left".
std::string cooldownText(Millis remaining) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
  return "LogUploadCooldownException(" + std::to_string(seconds) + "s left)";
}

// Called only from catch blocks, where current_exception is the failure being handled.
std::string unavailable(const std::string& what) {
  return "(" + what + " unavailable: " + errorText(std::current_exception()) + ")\n";
}

// One "key: value" line per diagnostic pair; if fetching the pairs throws, the whole section
// becomes the single unavailable line.
std::string deviceSection(ApiClient& client) {
  try {
    std::string lines;
    for (const auto& [key, value] : client.deviceDiagnostics()) lines += key + ": " + value + "\n";
    return lines;
  } catch (...) {
    return unavailable("device info");
  }
}

// Also hands back the entries it wrote, so that only those are cleared.
QCoro::Task<std::string> httpSection(std::vector<DebugLogEntry>& carried) {
  try {
    std::vector<DebugLogEntry> entries = co_await DebugLogService::instance().getLogs();
    std::string lines;
    for (const DebugLogEntry& entry : entries) lines += LogUploadService::httpLine(entry) + "\n";
    // Set only after every line is built, so on failure `carried` stays empty and nothing is
    // removed from the request log later.
    carried = std::move(entries);
    co_return lines;
  } catch (...) {
    co_return unavailable("http logs");
  }
}

QCoro::Task<std::string> tunnelSection() {
  try {
    V2ray v2ray;
    const std::vector<std::string> lines = co_await v2ray.getLogs();
    std::string joined;
    // Lines are joined with newlines and one more is added at the end; an empty list yields just
    // "\n".
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    co_return joined + "\n";
  } catch (...) {
    co_return unavailable("tunnel logs");
  }
}

}  // namespace

LogUploadCooldownException::LogUploadCooldownException(Millis remaining)
    : std::runtime_error(cooldownText(remaining)), remaining(remaining) {}

LogUploadService& LogUploadService::instance() {
  static LogUploadService* service = new LogUploadService();
  return *service;
}

Millis LogUploadService::cooldownRemaining() const {
  const auto stamp = Preferences::instance().getInt(kStampKey);
  // A stamp that is no time holds nothing back.
  if (!stamp || !storedTime(*stamp)) return Millis{0};
  // Stamp 1,000,000 and now 1,100,000 give 200,000 ms left; with the clock set back to now 900,000
  // the result, 400,000, is clamped to 300,000.
  const int64_t remaining = *stamp + kCooldown.count() - nowMsSinceEpoch();
  return Millis{std::clamp<int64_t>(remaining, 0, kCooldown.count())};
}

QCoro::Task<std::optional<std::string>> LogUploadService::collectAndUpload(ApiClient& client,
                                                                            std::string description) {
  // Checked before any collecting, so a refused upload reads no logs and contacts nothing.
  if (const Millis remaining = cooldownRemaining(); remaining > Millis{0})
    throw LogUploadCooldownException(remaining);
  LogReport report = co_await _collect(client);
  std::optional<std::string> sessionId = co_await _sessionId();
  // A failure here propagates out, so neither the stamp nor the clearing below happens.
  std::optional<std::string> id =
      co_await client.uploadLogs(std::move(description), std::move(report.text), std::move(sessionId));
  // Stamped on every successful upload, whether or not the backend returned an id.
  Preferences::instance().setInt(kStampKey, nowMsSinceEpoch());
  // Failures while clearing are swallowed inside _clearSentLogs, so they never turn a successful
  // upload into an error.
  co_await _clearSentLogs(std::move(report.httpEntries));
  co_return id;
}

std::string LogUploadService::httpLine(const DebugLogEntry& entry) {
  // A status of 200 and dur of 35 append " -> 200 dur=35ms" after the method and url.
  std::string line = entry.tsText + " " + entry.method + " " + entry.url;
  if (entry.status) line += " -> " + std::to_string(*entry.status);
  if (entry.dur) line += " dur=" + std::to_string(*entry.dur) + "ms";
  if (entry.err) line += " ERR " + *entry.err;
  // Reply bodies of requests stay out; tagged entries keep their detail.
  if (!entry.status && entry.res) line += " | " + *entry.res;
  return line;
}

// Sections appear in a fixed order under their own headers; the time line is UTC from the
// scheduler's clock.
QCoro::Task<LogReport> LogUploadService::_collect(ApiClient& client) {
  LogReport report;
  std::string& text = report.text;
  text += "=== QEL logs ===\n";
  text += "app: " + AppInfo::fullVersion() + "  platform: windows\n";
  text += "time: " + formatIsoUtc(Scheduler::current().now()) + "\n";
  text += "\n--- DEVICE ---\n";
  text += deviceSection(client);
  text += "\n--- HTTP ---\n";
  text += co_await httpSection(report.httpEntries);
  text += "\n--- TUNNEL/XRAY ---\n";
  text += co_await tunnelSection();
  co_return report;
}

QCoro::Task<std::optional<std::string>> LogUploadService::_sessionId() {
  KeepaliveClient host;
  // A failure of this query is not caught here, so it reaches the caller of collectAndUpload
  // before any upload.
  const auto session = co_await host.query("getSession");
  const uie::EncodableValue* value = session ? session->Find("session_id") : nullptr;
  const auto* text = value ? value->get_if<std::string>() : nullptr;
  // None when the host sends nothing, has no "session_id", or holds a value that is not a string.
  if (text == nullptr) co_return std::nullopt;
  co_return *text;
}

// Each clear has its own try so that a failed tunnel-log clear still lets the request log drop the
// sent entries; the tunnel log is emptied whole.
QCoro::Task<void> LogUploadService::_clearSentLogs(std::vector<DebugLogEntry> sent) {
  try {
    co_await XrayLogService::instance().clear();
  } catch (...) {
  }
  try {
    co_await DebugLogService::instance().remove(std::move(sent));
  } catch (...) {
  }
}

}  // namespace qel
