#include "app/services/diagnostics/crash_reporters.h"

#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#include "app/core/v2ray/vantle_v2ray_platform_interface.h"
#include "app/services/errors/error_reporter.h"

namespace qel {
namespace {

// The dump's bytes, or none when it cannot be read or is too large to send.
std::optional<QByteArray> attachable(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (QFileInfo(file).size() > WindowsCrashReporter::kMaxAttachedBytes) return std::nullopt;
  QFile dump(file);
  if (!dump.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = dump.readAll();
  if (dump.error() != QFileDevice::NoError || bytes.size() > WindowsCrashReporter::kMaxAttachedBytes)
    return std::nullopt;
  return bytes;
}

}  // namespace

ErrorEvent WindowsCrashReporter::crashEvent(const WindowsCrashDump& dump, const std::string& fileName,
                                            std::optional<QByteArray> content) {
  const std::string name = exceptionName(dump.exceptionCode);
  ErrorEvent event;
  event.timestamp = dump.time;
  event.level = ReportLevel::fatal;
  event.logger = "windows.native";
  event.message = "Native crash in Windows host (pid=" + std::to_string(dump.processId) + "): " + name;
  event.tags = {{"process", "windows_host"},
                {"crash_origin", "native"},
                {"mechanism", "MiniDumpWriteDump"},
                {"exception_code", exceptionCodeText(dump.exceptionCode)},
                {"dump_attached", content ? "true" : "false"}};
  event.fingerprint = {"windows-native-crash", name};
  if (content) event.attachments.push_back({fileName, "application/x-dmp", "event.attachment", std::move(*content)});
  return event;
}

QCoro::Task<void> WindowsCrashReporter::flush() {
  std::vector<std::string> paths;
  try {
    paths = co_await VantleV2rayPlatform::instance().getCrashDumps();
  } catch (...) {
    co_return;
  }
  // With reporting off nothing will ever send a dump: each goes unreported.
  const bool reporting = ErrorReporter::instance().enabled();
  std::vector<std::string> handled;
  for (const std::string& path : paths) {
    if (const auto dump = reporting ? WindowsCrashDump::fromPath(path) : std::nullopt) {
      ErrorEvent event = crashEvent(*dump, lastPathComponent(path), attachable(path));
      bool queued = false;
      try {
        queued = co_await ErrorReporter::instance().captureEvent(std::move(event));
      } catch (...) {
      }
      // Kept for the next start unless its event is surely queued; those
      // queued so far are still deleted below, so none is sent twice.
      if (!queued) break;
    }
    handled.push_back(path);
  }
  if (handled.empty()) co_return;
  try {
    co_await VantleV2rayPlatform::instance().deleteCrashDumps(std::move(handled));
  } catch (...) {
  }
}

QCoro::Task<void> DaemonCrashReporter::flush() { co_return; }

}  // namespace qel
