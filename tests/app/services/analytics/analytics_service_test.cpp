// Analytics events as the loopback backend records them: every track
// operation's envelope, payload key order and console line, the session id,
// and a backend that refuses every event.
#include <QRegularExpression>

#include "app/services/analytics/analytics_service.h"
#include "app/services/api/api_test_support.h"
#include "app/services/api/device_identity.h"
#include "support/console_capture/console_capture.h"

namespace qel::testing {
namespace {

// Path of the analytics save endpoint; each tracked event is one POST here.
constexpr const char* kSave = "/v1/analytics/save";

using Track = std::function<QCoro::Task<void>(AnalyticsService&)>;

// One track operation, with the type it must send, its expected data payload and the console line
// it must print.
struct TrackCase {
  const char* type;
  Track track;
  std::string data;  // the payload as compact JSON, keys in sent order
  // The exact console line this event prints.
  std::string console;
};

std::vector<TrackCase> trackCases() {
  // Notable cases: with no key, application.disconnected sends vlessKey as null, but
  // tunnel.disconnected leaves it out. The reconnect case sends reason health_failed although no
  // reason is passed, and traffic_stall adds deviceState. The console shows 1800999 ms as 1800s
  // and 125999 ms as 125s, cut down rather than rounded. A report that is not an object is sent as
  // it is and printed with finalAction=null.
  return {
      {"application.opened", [](AnalyticsService& a) { return a.trackAppOpened(); }, R"({"firstOpen":false})",
       "[ANALYTICS] application.opened (firstOpen: false)"},
      {"application.connected", [](AnalyticsService& a) { return a.trackConnected("node-1"); },
       R"({"vlessKey":"node-1"})", "[ANALYTICS] application.connected"},
      {"application.disconnected",
       [](AnalyticsService& a) { return a.trackDisconnected("userInitiated", 61000, 500, 70, "node-1"); },
       R"({"reason":"userInitiated","duration":61000,"bytesIn":500,"bytesOut":70,"vlessKey":"node-1"})",
       "[ANALYTICS] application.disconnected (duration: 61000ms)"},
      {"application.disconnected",
       [](AnalyticsService& a) { return a.trackDisconnected("error", 0, 0, 0, std::nullopt); },
       R"({"reason":"error","duration":0,"bytesIn":0,"bytesOut":0,"vlessKey":null})",
       "[ANALYTICS] application.disconnected (duration: 0ms)"},
      {"application.tunnel.connected", [](AnalyticsService& a) { return a.trackTunnelConnected("node-2", 1450); },
       R"({"vlessKey":"node-2","connectionTime":1450,"protocol":"VLESS"})",
       "[ANALYTICS] application.tunnel.connected (1450ms)"},
      {"application.tunnel.disconnected",
       [](AnalyticsService& a) { return a.trackTunnelDisconnected("userInitiated", 9000, 1, 2, "node-2"); },
       R"({"reason":"userInitiated","duration":9000,"bytesIn":1,"bytesOut":2,"vlessKey":"node-2"})",
       "[ANALYTICS] application.tunnel.disconnected (userInitiated)"},
      {"application.tunnel.disconnected",
       [](AnalyticsService& a) { return a.trackTunnelDisconnected("death_timeout", 9000, 1, 2, std::nullopt); },
       R"({"reason":"death_timeout","duration":9000,"bytesIn":1,"bytesOut":2})",
       "[ANALYTICS] application.tunnel.disconnected (death_timeout)"},
      {"application.tunnel.reconnect",
       [](AnalyticsService& a) { return a.trackTunnelReconnect("node-3", 2, 300000, 4096, 1024); },
       R"({"reason":"health_failed","previousVlessKey":"node-3","backupAttempt":2,"uptimeMs":300000,)"
       R"("bytesInAtReconnect":4096,"bytesOutAtReconnect":1024})",
       "[ANALYTICS] application.tunnel.reconnect (reason=health_failed, backupAttempt=2)"},
      {"application.tunnel.reconnect_dead",
       [](AnalyticsService& a) { return a.trackTunnelReconnectDead("health_failed", "node-4", 3); },
       R"({"reconnectReason":"health_failed","vlessKey":"node-4","backupAttempt":3})",
       "[ANALYTICS] application.tunnel.reconnect_dead (reason=health_failed, backupAttempt=3)"},
      {"application.tunnel.traffic_stall",
       [](AnalyticsService& a) { return a.trackTunnelTrafficStall(1800999, "node-5", "FAIL"); },
       R"({"sinceLastTrafficMs":1800999,"vlessKey":"node-5","healthCheckLastResult":"FAIL","deviceState":"active"})",
       "[ANALYTICS] application.tunnel.traffic_stall (1800s)"},
      {"application.tunnel.death_timeout",
       [](AnalyticsService& a) { return a.trackTunnelDeathTimeout(43200000, "node-6", "NEVER_RAN"); },
       R"({"sinceLastTrafficMs":43200000,"vlessKey":"node-6","healthCheckLastResult":"NEVER_RAN"})",
       "[ANALYTICS] application.tunnel.death_timeout"},
      {"application.tunnel.wake", [](AnalyticsService& a) { return a.trackTunnelWake(125999); },
       R"({"sleepDurationMs":125999})", "[ANALYTICS] application.tunnel.wake (125s)"},
      {"application.tunnel.report",
       [](AnalyticsService& a) {
         // An object report is sent unchanged, and its finalAction appears in the console line.
         return a.trackTunnelReport(Json::parse(R"({"trigger":"health","vlessKey":"node-7","finalAction":"switch"})"));
       },
       R"({"trigger":"health","vlessKey":"node-7","finalAction":"switch"})",
       "[ANALYTICS] application.tunnel.report (finalAction=switch)"},
      {"application.tunnel.report", [](AnalyticsService& a) { return a.trackTunnelReport(Json::array({1})); },
       "[1]", "[ANALYTICS] application.tunnel.report (finalAction=null)"},
  };
}

class AnalyticsServiceTest : public ApiTest {
 protected:
  // Every test here starts signed in.
  AnalyticsServiceTest() { signIn(); }

  // The "event" of each recorded analytics request, in arrival order.
  std::vector<Json> sentEvents() {
    std::vector<Json> events;
    // Parses each recorded save body and keeps only its event member; requests to other paths are
    // not looked at.
    for (const auto& request : backend.requestsTo("POST", kSave)) events.push_back(Json::parse(request.body)["event"]);
    return events;
  }

  ConsoleLines console;
};

TEST_F(AnalyticsServiceTest, EveryTrackOperationSendsItsEnvelope) {
  AnalyticsService analytics(api());
  const std::vector<TrackCase> cases = trackCases();
  // Each task runs to completion before the next starts, so the events reach the backend in case
  // order.
  for (const TrackCase& c : cases) run(c.track(analytics));

  const std::vector<Json> events = sentEvents();
  ASSERT_EQ(events.size(), cases.size());
  // Accepts a UTC timestamp with three or six fractional digits and a trailing Z.
  const QRegularExpression utc(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z$)");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].console);
    const Json& event = events[i];
    std::vector<std::string> keys;
    // Keys are collected in iteration order and compared as a list, so the envelope's key order is
    // checked, not just which keys are present.
    for (const auto& [key, value] : event.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "timestamp", "appVersion", "osName", "osVersion",
                                              "deviceName", "data"}));
    EXPECT_EQ(event["type"], cases[i].type);
    EXPECT_TRUE(utc.match(QString::fromStdString(event["timestamp"].get<std::string>())).hasMatch())
        << event["timestamp"];
    EXPECT_EQ(event["appVersion"], AppInfo::fullVersion());
    // osName is the fixed text windows, while osVersion comes from the same helper the client
    // uses.
    EXPECT_EQ(event["osName"], "windows");
    EXPECT_EQ(event["osVersion"], osVersionText());
    EXPECT_EQ(event["data"].dump(), cases[i].data);
    // The i-th console line starting with [ANALYTICS] belongs to the i-th case, so the tracks must
    // print these lines one for one, in order.
    EXPECT_EQ(console.startingWith("[ANALYTICS] ").at(i), cases[i].console);
  }
  // The client filled its identity for the first event, before it went out.
  EXPECT_EQ(events.front()["deviceName"], "PC");
  EXPECT_EQ(backend.requestsTo("POST", kSave).front().header("X-Device-Name"), "PC");
}

TEST_F(AnalyticsServiceTest, SessionIdEndsTheDataOnlyWhenItIsAText) {
  AnalyticsService analytics(api());
  // One real id, one empty text and no id: only the first is sent.
  const std::vector<std::optional<std::string>> ids = {"session-9", "", std::nullopt};
  for (const auto& id : ids) {
    analytics.sessionId = id;
    run(analytics.trackTunnelConnected("node-1", 10));
  }
  const std::vector<Json> events = sentEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["data"].dump(),
            R"({"vlessKey":"node-1","connectionTime":10,"protocol":"VLESS","sessionId":"session-9"})");
  // An empty id is left out just like a missing one.
  EXPECT_FALSE(events[1]["data"].contains("sessionId"));
  EXPECT_FALSE(events[2]["data"].contains("sessionId"));
}

TEST_F(AnalyticsServiceTest, ABackendAnswering500CostsOneRequestPerEventAndNoFailure) {
  // Every save request now gets a 500 with a message.
  backend.setDefault("POST", kSave, {500, R"({"message":"down"})"});
  AnalyticsService analytics(api());
  // A few kinds are enough: every refused call costs the client a stack trace.
  const std::vector<TrackCase> all = trackCases();
  const std::vector<TrackCase> cases(all.begin(), all.begin() + 3);
  // A null from failureOf shows that each refused event is swallowed rather than thrown to the
  // caller.
  for (const TrackCase& c : cases) EXPECT_EQ(failureOf(c.track(analytics)), nullptr) << c.console;

  // The backend records exactly one save request per event.
  EXPECT_EQ(backend.count("POST", kSave), cases.size());
  EXPECT_EQ(console.startingWith("[ANALYTICS] ").size(), cases.size());
  // Each event still prints its analytics line, plus one drop notice from the API layer.
  EXPECT_EQ(console.startingWith("[API] Analytics event dropped after retries: ").size(), cases.size());
}

}  // namespace
}  // namespace qel::testing
