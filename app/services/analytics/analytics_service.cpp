/*
 * Builds analytics events and posts each through the API client. Every track method assembles its
 * payload and a console text and hands both to send. send prints the text, wraps the payload with
 * envelope and awaits the client's post, which logs and swallows failures itself. envelope stamps
 * each event with the scheduler's current time, app version, OS and device name. It adds the
 * session id when one is set and non-empty and the payload is an object. The plain connect and
 * disconnect calls also notify the attribution hooks first.
 */
#include "app/services/analytics/analytics_service.h"

#include "app/services/analytics/attribution_service.h"
#include "app/services/api/api_client.h"
#include "app/services/api/app_info.h"
#include "app/services/api/device_identity.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/iso_time.h"

namespace qel {
namespace {

// Integer division truncates, so 59,999 ms prints as "59".
std::string wholeSeconds(int64_t ms) { return std::to_string(ms / 1000); }

Json nodeIdOrNull(const std::optional<std::string>& nodeId) { return nodeId ? Json(*nodeId) : Json(nullptr); }

}  // namespace

AnalyticsService::AnalyticsService(ApiClient& client) : client_(client) {}

Json AnalyticsService::envelope(const std::string& name, const Json& payload) {
  Json data = payload;
  // A non-object payload, such as a report passed in as an array, goes out without the session id.
  if (sessionId && !sessionId->empty() && data.is_object()) data["sessionId"] = *sessionId;
  Json event;
  event["type"] = name;
  event["timestamp"] = formatIsoUtc(Scheduler::current().now());
  event["appVersion"] = AppInfo::fullVersion();
  event["osName"] = "windows";
  event["osVersion"] = osVersionText();
  event["deviceName"] = client_.getDeviceName();
  event["data"] = std::move(data);
  return event;
}

// Parameters are taken by value so the coroutine frame owns them after the caller's temporaries
// are gone.
QCoro::Task<void> AnalyticsService::send(std::string consoleText, std::string name, Json payload) {
  consoleLine(consoleText);
  // Never fails: an event the backend does not take is printed and lost.
  auto sending = client_.sendAnalyticsEvent(envelope(name, payload));
  co_await std::move(sending);
}

QCoro::Task<void> AnalyticsService::trackAppOpened() {
  // firstOpen is always false here; this call has no way to report a first launch.
  Json payload{{"firstOpen", false}};
  return send("[ANALYTICS] application.opened (firstOpen: false)", "application.opened", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackConnected(std::string nodeId) {
  // The hook runs synchronously when trackConnected is called, since this function is not a
  // coroutine and only returns send's task.
  AttributionService::instance().onConnected();
  Json payload{{"vlessKey", nodeId}};
  return send("[ANALYTICS] application.connected", "application.connected", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackDisconnected(std::string reason, int64_t durationMs, int64_t bytesIn,
                                                      int64_t bytesOut, std::optional<std::string> nodeId) {
  AttributionService::instance().onDisconnected(reason, durationMs, bytesIn, bytesOut);
  Json payload{{"reason", reason},
               {"duration", durationMs},
               {"bytesIn", bytesIn},
               {"bytesOut", bytesOut},
               {"vlessKey", nodeIdOrNull(nodeId)}};
  // This console line shows raw milliseconds, while the wake and stall lines show whole seconds.
  return send("[ANALYTICS] application.disconnected (duration: " + std::to_string(durationMs) + "ms)",
              "application.disconnected", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelConnected(std::string nodeId, int64_t connectionTimeMs) {
  // The protocol is fixed to "VLESS" for every tunnel connect event.
  Json payload{{"vlessKey", nodeId}, {"connectionTime", connectionTimeMs}, {"protocol", "VLESS"}};
  return send("[ANALYTICS] application.tunnel.connected (" + std::to_string(connectionTimeMs) + "ms)",
              "application.tunnel.connected", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelDisconnected(std::string reason, int64_t durationMs,
                                                            int64_t bytesIn, int64_t bytesOut,
                                                            std::optional<std::string> nodeId) {
  Json payload{{"reason", reason}, {"duration", durationMs}, {"bytesIn", bytesIn}, {"bytesOut", bytesOut}};
  // The key is added only when present, so the payload has four or five keys.
  if (nodeId) payload["vlessKey"] = *nodeId;
  return send("[ANALYTICS] application.tunnel.disconnected (" + reason + ")", "application.tunnel.disconnected",
              std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelReconnect(std::string previousNodeId, int backupAttempt,
                                                         int64_t uptimeMs, int64_t bytesInAtReconnect,
                                                         int64_t bytesOutAtReconnect) {
  // The reason is fixed to "health_failed"; callers cannot pass another, and the console line
  // repeats it.
  Json payload{{"reason", "health_failed"},
               {"previousVlessKey", previousNodeId},
               {"backupAttempt", backupAttempt},
               {"uptimeMs", uptimeMs},
               {"bytesInAtReconnect", bytesInAtReconnect},
               {"bytesOutAtReconnect", bytesOutAtReconnect}};
  return send("[ANALYTICS] application.tunnel.reconnect (reason=health_failed, backupAttempt=" +
                  std::to_string(backupAttempt) + ")",
              "application.tunnel.reconnect", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelReconnectDead(std::string reconnectReason, std::string nodeId,
                                                             int backupAttempt) {
  Json payload{{"reconnectReason", reconnectReason}, {"vlessKey", nodeId}, {"backupAttempt", backupAttempt}};
  return send("[ANALYTICS] application.tunnel.reconnect_dead (reason=" + reconnectReason +
                  ", backupAttempt=" + std::to_string(backupAttempt) + ")",
              "application.tunnel.reconnect_dead", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelTrafficStall(int64_t sinceLastTrafficMs, std::string nodeId,
                                                            std::string healthCheckLastResult) {
  Json payload{{"sinceLastTrafficMs", sinceLastTrafficMs},
               {"vlessKey", nodeId},
               {"healthCheckLastResult", healthCheckLastResult},
               {"deviceState", "active"}};
  return send("[ANALYTICS] application.tunnel.traffic_stall (" + wholeSeconds(sinceLastTrafficMs) + "s)",
              "application.tunnel.traffic_stall", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelDeathTimeout(int64_t sinceLastTrafficMs, std::string nodeId,
                                                            std::string healthCheckLastResult) {
  Json payload{{"sinceLastTrafficMs", sinceLastTrafficMs},
               {"vlessKey", nodeId},
               {"healthCheckLastResult", healthCheckLastResult}};
  // Unlike the traffic stall line, this console line carries no duration.
  return send("[ANALYTICS] application.tunnel.death_timeout", "application.tunnel.death_timeout",
              std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelWake(int64_t sleepDurationMs) {
  Json payload{{"sleepDurationMs", sleepDurationMs}};
  return send("[ANALYTICS] application.tunnel.wake (" + wholeSeconds(sleepDurationMs) + "s)",
              "application.tunnel.wake", std::move(payload));
}

QCoro::Task<void> AnalyticsService::trackTunnelReport(Json report) {
  // finalAction is read only for the console line: a string prints bare, anything else as its JSON
  // dump, so a missing key or a non-object report shows "null".
  const Json finalAction = report.is_object() ? report.value("finalAction", Json()) : Json();
  const std::string shown = finalAction.is_string() ? finalAction.get<std::string>() : finalAction.dump();
  // Apart from the session id envelope may add, the report becomes the event's data unchanged.
  return send("[ANALYTICS] application.tunnel.report (finalAction=" + shown + ")", "application.tunnel.report",
              std::move(report));
}

}  // namespace qel
