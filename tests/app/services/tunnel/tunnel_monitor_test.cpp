// The tunnel monitor's scenarios in virtual time: the inside probe is real
// (targets on loopback of a private namespace), the outside checks go
// through the real messenger to a scripted engine, analytics reach the
// loopback backend.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/services/analytics/analytics_service.h"
#include "app/services/api/api_test_support.h"
#include "app/services/tunnel/windows_tunnel_monitor.h"
#include "support/console_capture/console_capture.h"
#include "support/netns/netns.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Path of the analytics endpoint; `events` reads the JSON body of each POST sent here and picks
// out the event whose type matches.
constexpr const char* kSave = "/v1/analytics/save";
// The monitor is handed these same targets, so the keys scripted in `reachable` (`domesticUrl`,
// `foreignUrl`) are exactly the URLs its outside checks ask about.
const TunnelMonitorTargets kTargets;

// Builds a node whose config carries a "CONFIG-" marker, which TearDown looks for in every backend
// request, and whose id is "node-" plus the name; e.g. node("c", "c.example.com", 8443) gives
// config {"CONFIG-c":true} and id node-c, while a node with no host and port 0 has no address of
// its own.
NodeEntry node(const std::string& name, const std::string& host = "", int port = 0) {
  return {"{\"CONFIG-" + name + "\":true}", host, port, "node-" + name};
}

// Runs a real monitor on a virtual clock: the inside probe connects on namespace loopback, outside
// checks are answered from `reachable` by the scripted engine, and the callbacks for refetch,
// switch and teardown only record what they were asked.
class TunnelMonitorTest : public ApiTest {
 protected:
  void SetUp() override {
    // The addresses added to lo below change the network namespace, so the scenarios cannot run
    // outside a private one.
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    // Virtual hours pass here in moments: a real exchange with the backend
    // must not run out of its time limits meanwhile.
    ApiSettings slow = settings();
    slow.requestLimit = hours(24);
    slow.connectLimit = hours(24);
    // The client is replaced before `signIn`, so sign-in and every later request use the 24-hour
    // limits.
    client = std::make_unique<ApiClient>(auth, slow);
    for (const char* address : {"1.1.1.1", "8.8.8.8", "9.9.9.9"})
      Ip(std::string("addr replace ") + address + "/32 dev lo");
    signIn();
    // Outside checks now travel as method-channel calls to the scripted engine; TearDown clears
    // the instance so the next test does not inherit it.
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine.app()));
    engine.on(MethodChannelVantleV2ray::kMethodChannel, "checkOutsideTunnel",
              [this](const uie::EncodableValue& arguments, uie::MethodResult& result) {
                // Records the call in order, notes how many timers the clock had scheduled so
                // `untilWaiting` can tell later ones apart, and runs the test's hook before
                // answering.
                const std::string url = *arguments.Find("url")->get_if<std::string>();
                outsideCalls.push_back(url);
                scheduledAtLastOutsideCall = clock.scheduled();
                if (onOutside) onOutside(url);
                // `operator[]` inserts false for any URL a test never listed, so unlisted hosts
                // answer unreachable.
                result.Success(reachable[url]);
              });
    analytics = std::make_shared<AnalyticsService>(api());
  }
  void TearDown() override {
    // On failure the captured console is replayed to stderr, since the monitor's decisions are
    // only visible in its lines.
    if (HasFailure()) {
      for (const auto& line : ConsoleLines::lines()) std::cerr << line << "\n";
    }
    // Stopping before `Settle` keeps pending monitor timers from running while the last requests
    // drain; only then is the backend record complete for the check below.
    if (monitor) monitor->stop();
    Settle();
    // Node configs never leave the application.
    for (const auto& request : backend.requests())
      EXPECT_EQ(request.body.find("CONFIG-"), std::string::npos) << request.body;
    VantleV2rayPlatform::setInstance(nullptr);
  }

  void startMonitor(std::vector<NodeEntry> nodes) {
    // Refetch counts every call and throws while `refetched` is unset, which the monitor logs as
    // "backup re-fetch failed: backend unreachable"; switch records the config and answers
    // `switchAnswer`; teardown records the reason.
    monitor = WindowsTunnelMonitor::create(
        analytics, std::move(nodes),
        [this]() -> QCoro::Task<std::vector<NodeEntry>> {
          ++refetches;
          if (!refetched) throw std::runtime_error("backend unreachable");
          co_return *refetched;
        },
        [this](std::string config) -> QCoro::Task<bool> {
          switched.push_back(config);
          co_return switchAnswer;
        },
        [this](std::string reason) -> QCoro::Task<void> {
          teardowns.push_back(reason);
          co_return;
        },
        "session-1", kTargets);
    monitor->start();
  }

  // The inside probe passes while this listens on one of its targets.
  void tunnelUp(bool up) {
    // Closing makes the next probe connection fail; opening is skipped when already listening, so
    // repeated calls are cheap.
    if (!up) {
      inside.close();
    } else if (!inside.isListening()) {
      ASSERT_TRUE(inside.listen(QHostAddress("9.9.9.9"), 443));
      // Each accepted socket is dropped at once: a completed connection is all the probe gets.
      QObject::connect(&inside, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = inside.nextPendingConnection()) socket->deleteLater();
      });
    }
  }

  // Counts captured console lines with this prefix; `hasLine` instead needs one line equal to the
  // whole text.
  size_t lines(const std::string& prefix) const { return ConsoleLines::startingWith(prefix).size(); }
  bool hasLine(const std::string& line) const {
    const auto& all = ConsoleLines::lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  // Moves virtual time and lets the real parts (sockets, channel calls,
  // requests) finish until `done` holds.
  void advanceUntil(std::chrono::microseconds by, const std::function<bool()>& done) {
    // Virtual time moves first; `RunUntil` then lets sockets, channel calls and requests run in
    // real time, failing with the offset when `done` never holds.
    clock.advance(by);
    ASSERT_TRUE(RunUntil(done)) << "after advancing " << by.count() << "us";
  }
  // Waits until the monitor, answered its last outside check, has begun a
  // wait of `length` from now: answers travel through the event loop, and a
  // clock moved before the wait begins would leave it waiting for ever.
  void untilWaiting(std::chrono::seconds length) {
    // True once the clock holds a timer due exactly `length` from now that was scheduled after the
    // count saved at the last outside check, i.e. one begun in answer to it.
    const auto begun = [&] { return clock.dueAt(clock.now() + length, scheduledAtLastOutsideCall); };
    ASSERT_TRUE(RunUntil(begun))
        << "no wait of " << length.count() << " s began";
  }
  // One health-check tick that ends in a health-check line.
  // A tick that comes while the previous check still finishes its report
  // is skipped, as in production; the next one then checks. The wait is
  // generous, since under load a slow check would otherwise count as a
  // skipped one and the clock would run ahead of the checks.
  void tick() {
    // A check counts only when its "[WTM] health-check: " line appears; each retry moves the clock
    // another 15 s, so a skipped tick costs one interval.
    const size_t before = lines("[WTM] health-check: ");
    for (int attempt = 0; attempt < 3; ++attempt) {
      clock.advance(seconds(15));
      // Returns at the first new line; three intervals without one fail with the virtual time
      // reached.
      if (RunUntil([&] { return lines("[WTM] health-check: ") > before; }, 5000)) return;
    }
    FAIL() << "no health check at " << clock.now().time_since_epoch().count();
  }
  // Lets the check that diagnosed finish its report before time moves on.
  void awaitReport(size_t count = 1) {
    // Waits for `count` report lines in the console, then settles so the report's request has
    // reached the backend.
    ASSERT_TRUE(RunUntil([&] { return lines("[ANALYTICS] application.tunnel.report") >= count; }));
    Settle();
  }
  // A tick that leads to a diagnosis line, through the 3 s reconfirmation
  // when the diagnosis waits for one.
  void diagnosingTick() {
    // Counts diagnostics lines before advancing so only a diagnosis from this tick is seen.
    const size_t before = lines("[WTM] diagnostics: ");
    const auto diagnosed = [&] { return lines("[WTM] diagnostics: ") > before; };
    clock.advance(seconds(15));
    // A second pending timer beside the next tick is the 3 s reconfirmation wait; without it the
    // diagnosis must come on its own.
    ASSERT_TRUE(RunUntil([&] { return diagnosed() || clock.pending() > 1; }));
    // Only a diagnosis that waited needs the extra 3 s; moving the clock anyway would run the next
    // tick early.
    if (!diagnosed()) advanceUntil(seconds(3), diagnosed);
  }

  std::vector<Json> events(const std::string& type) {
    // Settling first lets posts still in flight reach the backend before they are read.
    Settle();
    std::vector<Json> out;
    for (const auto& request : backend.requestsTo("POST", kSave)) {
      Json event = Json::parse(request.body)["event"];
      if (event["type"] == type) out.push_back(event["data"]);
    }
    return out;
  }
  // Waits for at least one event of the type, then expects exactly one; when none arrives it
  // returns an empty Json, so field checks fail instead of indexing an empty vector.
  Json onlyEvent(const std::string& type) {
    std::vector<Json> found;
    RunUntil([&] { return !(found = events(type)).empty(); });
    EXPECT_EQ(found.size(), 1u) << type;
    return found.empty() ? Json() : found.front();
  }
  // Reports go out without waiting for each other, so they may reach the
  // backend in any order: pick one by its trigger.
  Json reportTriggeredBy(const std::string& trigger) {
    // No match yields an empty Json, whose dump then fails the caller's comparison.
    for (const Json& report : events("application.tunnel.report"))
      if (report["trigger"] == trigger) return report;
    return Json();
  }

  // Warm-up, one counted failure, then the tick that diagnoses.
  void failUntilDiagnosis() {
    // The first tick falls in the warmup and the second counts as transient FAIL 1/2; the third
    // diagnoses, so 3 × 15 s plus the 3 s reconfirm puts a switch at 48 s, the uptimeMs of 48000
    // asserted later.
    tick();
    tick();
    diagnosingTick();
  }

  VirtualScheduler clock;
  // Declared after `clock`, so the virtual clock serves every scheduler use for the fixture's
  // whole life and is released before the clock goes.
  Scheduler::Override useClock{clock};
  ConsoleLines console;
  ScriptedEngine engine;
  QTcpServer inside;
  std::map<std::string, bool> reachable;
  std::vector<std::string> outsideCalls;
  // Value of `clock.scheduled()` when the last outside check came in; `untilWaiting` needs it to
  // find waits begun after that answer.
  uint64_t scheduledAtLastOutsideCall = 0;
  // Runs on each outside check before it is answered; a test can act on the monitor from inside a
  // check this way.
  std::function<void(const std::string&)> onOutside;
  std::shared_ptr<AnalyticsService> analytics;
  std::shared_ptr<WindowsTunnelMonitor> monitor;
  // Unset means the refetch callback throws; an empty vector means the refetch succeeds with no
  // nodes.
  std::optional<std::vector<NodeEntry>> refetched;
  int refetches = 0;
  std::vector<std::string> switched;
  bool switchAnswer = true;
  std::vector<std::string> teardowns;
};

TEST_F(TunnelMonitorTest, PassesByProbeOrByByteFlow) {
  startMonitor({node("a")});
  // With a single node the started line still reports backups=1.
  EXPECT_TRUE(hasLine("[WTM] started, session=session-1, backups=1"));
  tunnelUp(true);
  tick();
  EXPECT_TRUE(hasLine("[WTM] health-check: PASS (verify 1)"));
  tunnelUp(false);
  // Counters are cumulative bytes in and out; the FAIL below carries the 70000-byte increase as a
  // byte-flow tag and leaves verify at 2.
  monitor->onTraffic(70000, 100);
  tick();
  EXPECT_TRUE(hasLine("[WTM] health-check: FAIL (verify 2) [byte-flow +70000B]"));
  EXPECT_EQ(monitor->lastHealth(), "FAIL");
  EXPECT_EQ(monitor->verifyCount(), 2);
  // 70000 + 65535 raises the inbound total by 65535, one byte below the 65536 that counts as
  // traffic during the reconfirm; this FAIL gets no tag and resets verify to 0.
  monitor->onTraffic(70000 + 65535, 200);
  tick();
  EXPECT_TRUE(hasLine("[WTM] health-check: FAIL (verify 0)"));
  EXPECT_TRUE(hasLine("[WTM] transient FAIL 1/2 — deferring diagnostics"));
}

TEST_F(TunnelMonitorTest, WarmupThenTransientThenWhitelistDiagnosisWithTrafficOnReconfirm) {
  // Only the domestic target answers: the whitelist verdict needs foreign unreachable and domestic
  // reachable.
  reachable[kTargets.domesticUrl] = true;
  startMonitor({node("a")});
  tick();
  EXPECT_TRUE(hasLine("[WTM] health FAIL during warmup — tunnel still settling, not replacing"));
  tick();
  EXPECT_TRUE(hasLine("[WTM] transient FAIL 1/2 — deferring diagnostics"));
  clock.advance(seconds(15));
  // The third interval makes the foreign and the domestic check in that order before the reconfirm
  // wait begins.
  ASSERT_TRUE(RunUntil([&] { return outsideCalls.size() == 2; }));
  untilWaiting(seconds(3));
  // 65536 bytes arriving during the wait is enough for the reconfirm to find the tunnel carrying
  // traffic, ending in NO_ACTION after the full 3000 ms.
  monitor->onTraffic(65536, 10);
  advanceUntil(seconds(3), [&] { return lines("[WTM] diagnostics: ") == 1; });
  EXPECT_TRUE(hasLine(
      "[WTM] 2nd-check: downlink +65536B during reconfirm — tunnel carrying traffic, NO_ACTION"));
  EXPECT_TRUE(hasLine("[WTM] diagnostics: internet=INTERNET_AVAILABLE_BY_WHITELIST "
                      "tunnel=TUNNEL_INTERNET_AVAILABLE action=NO_ACTION (3000ms)"));
  EXPECT_EQ(outsideCalls, (std::vector<std::string>{kTargets.foreignUrl, kTargets.domesticUrl}));
  EXPECT_EQ(onlyEvent("application.tunnel.report").dump(),
            R"({"trigger":"HEALTH_CHECK_FAILED","vlessKey":"node-a","previousVlessKey":"node-a",)"
            R"("internetVerdict":"INTERNET_AVAILABLE_BY_WHITELIST",)"
            R"("tunnelVerdict":"TUNNEL_INTERNET_AVAILABLE","finalAction":"NO_ACTION",)"
            R"("serverChanged":false,"diagnosticDuration":3000,"checkDetails":)"
            R"({"firstHealthCheckAttempt":"FAILED","tunnelInternetCheck":"UNAVAILABLE",)"
            R"("foreignServersCheck":"UNAVAILABLE","yandexCheck":"AVAILABLE"}})");
  EXPECT_TRUE(switched.empty());
}

TEST_F(TunnelMonitorTest, TunnelBackDuringTheReconfirmWaitMeansNoAction) {
  // Foreign reachable ends the outside checks early: the report shows yandexCheck as NOT_RUN.
  reachable[kTargets.foreignUrl] = true;
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  tick();
  tick();
  clock.advance(seconds(15));
  untilWaiting(seconds(3));
  // The reconfirm probe finds the listener, so the tunnel verdict turns to available and no backup
  // is tried.
  tunnelUp(true);
  advanceUntil(seconds(3), [&] { return lines("[WTM] diagnostics: ") == 1; });
  EXPECT_TRUE(hasLine("[WTM] diagnostics: internet=INTERNET_FULLY_AVAILABLE "
                      "tunnel=TUNNEL_INTERNET_AVAILABLE action=NO_ACTION (3000ms)"));
  const Json report = onlyEvent("application.tunnel.report");
  EXPECT_EQ(report["checkDetails"]["tunnelInternetCheck"], "AVAILABLE");
  EXPECT_EQ(report["checkDetails"]["foreignServersCheck"], "AVAILABLE");
  EXPECT_EQ(report["checkDetails"]["yandexCheck"], "NOT_RUN");
  EXPECT_TRUE(switched.empty());
}

TEST_F(TunnelMonitorTest, ReplacesTheNodeWithTheFirstAliveBackupSkippingUnusableEntries) {
  reachable[kTargets.foreignUrl] = true;
  // Only c answers among the backups; b has port 0 and makes no outside call, as the expected call
  // list shows, while d's IPv6 host is checked in brackets.
  reachable["https://c.example.com:8443"] = true;
  refetched = std::vector<NodeEntry>{node("c", "c.example.com", 8443), node("e", "e.example.com", 443)};
  startMonitor({node("a", "a.example.com", 443), node("b", "b.example.com", 0),
                node("c", "c.example.com", 8443), node("d", "2001:db8::5", 443)});
  // These totals reappear unchanged as bytesInAtReconnect and bytesOutAtReconnect.
  monitor->onTraffic(5000, 700);
  failUntilDiagnosis();
  EXPECT_TRUE(hasLine("[WTM] diagnostics: internet=INTERNET_FULLY_AVAILABLE "
                      "tunnel=TUNNEL_INTERNET_UNAVAILABLE action=SERVER_REPLACE (3000ms)"));
  awaitReport();
  EXPECT_EQ(outsideCalls, (std::vector<std::string>{kTargets.foreignUrl,
                                                    "https://c.example.com:8443",
                                                    "https://[2001:db8::5]:443"}));
  // The index in the handshake line counts the node list from the current node a at 0, so c is
  // backup[2].
  EXPECT_EQ(switched, std::vector<std::string>{node("c").config});
  EXPECT_TRUE(hasLine("[WTM] handshake backup[2] ALIVE → switching"));
  EXPECT_TRUE(hasLine("[WTM] SERVER_REPLACE done: backupAttempt=2"));
  // After the switch the backups are the refetched list, c then e.
  ASSERT_EQ(monitor->backups().size(), 2u);
  EXPECT_EQ(monitor->backups()[0].nodeId, "node-c");
  EXPECT_EQ(monitor->backups()[1].nodeId, "node-e");
  const Json reconnect = onlyEvent("application.tunnel.reconnect");
  EXPECT_EQ(reconnect["previousVlessKey"], "node-a");
  EXPECT_EQ(reconnect["backupAttempt"], 2);
  EXPECT_EQ(reconnect["uptimeMs"], 48000);
  EXPECT_EQ(reconnect["bytesInAtReconnect"], 5000);
  EXPECT_EQ(reconnect["bytesOutAtReconnect"], 700);
  const Json report = onlyEvent("application.tunnel.report");
  EXPECT_EQ(report["vlessKey"], "node-c");
  EXPECT_EQ(report["previousVlessKey"], "node-a");
  EXPECT_EQ(report["serverChanged"], true);
  EXPECT_EQ(report["finalAction"], "SERVER_REPLACE");

  // No traffic on the new node for two minutes: reported once.
  tunnelUp(true);
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(lines("[WTM] reconnect_dead: no traffic 2min after reconnect"), 1u);
  const Json dead = onlyEvent("application.tunnel.reconnect_dead");
  EXPECT_EQ(dead.dump(), R"({"reconnectReason":"health_failed","vlessKey":"node-c",)"
                         R"("backupAttempt":2})");
}

TEST_F(TunnelMonitorTest, TrafficAfterASwitchCancelsTheReconnectDeadWatcher) {
  reachable[kTargets.foreignUrl] = true;
  reachable["https://b.example.com:443"] = true;
  refetched = std::vector<NodeEntry>{};
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();
  awaitReport();
  tunnelUp(true);
  // One byte in and out after the switch is enough to stop the reconnect-dead watcher.
  monitor->onTraffic(1, 1);
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(lines("[WTM] reconnect_dead"), 0u);
}

TEST_F(TunnelMonitorTest, NoReachableServerWhenBackupsAreDeadAndTheRefetchFails) {
  // b is not in `reachable`, so its check fails, and the unset `refetched` makes the refetch
  // throw.
  reachable[kTargets.foreignUrl] = true;
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();
  ASSERT_TRUE(RunUntil([&] { return !events("application.tunnel.report").empty(); }));
  EXPECT_TRUE(hasLine("[WTM] backup re-fetch failed: backend unreachable"));
  EXPECT_TRUE(hasLine("[WTM] SERVER_REPLACE: no reachable server found"));
  EXPECT_TRUE(switched.empty());
  const Json report = onlyEvent("application.tunnel.report");
  EXPECT_EQ(report["serverChanged"], false);
  // Without a switch the report keeps the current node as both keys.
  EXPECT_EQ(report["vlessKey"], report["previousVlessKey"]);
}

// Every switch stopped the running node and started none: the tunnel is
// gone, and a later replacement would bring one up without the user.
TEST_F(TunnelMonitorTest, AReplacementWhoseEverySwitchFailsGivesTheTunnelBack) {
  reachable[kTargets.foreignUrl] = true;
  reachable["https://b.example.com:443"] = true;
  refetched = std::vector<NodeEntry>{node("c")};
  // Every switch answers false: b and then the refetched c are tried, and the monitor gives up
  // with a teardown.
  switchAnswer = false;
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();
  ASSERT_TRUE(RunUntil([&] { return !teardowns.empty(); }));
  EXPECT_EQ(switched, (std::vector<std::string>{node("b").config, node("c").config}));
  EXPECT_TRUE(hasLine("[WTM] SERVER_REPLACE: no reachable server found"));
  EXPECT_TRUE(hasLine("[WTM] giving up (reason=no_reachable_server)"));
  EXPECT_EQ(teardowns, std::vector<std::string>{"no_reachable_server"});
  EXPECT_TRUE(monitor->stopped());
  EXPECT_FALSE(monitor->replacing());
  const size_t checks = lines("[WTM] health-check: ");
  // A stopped monitor schedules nothing: four more intervals bring no health check and no further
  // switch.
  for (int i = 0; i < 4; ++i) clock.advance(seconds(15));
  Settle();
  EXPECT_EQ(lines("[WTM] health-check: "), checks);
  EXPECT_EQ(switched.size(), 2u);
}

TEST_F(TunnelMonitorTest, FourthSwitchWithinAMinuteGivesUpWithoutSwitching) {
  reachable[kTargets.foreignUrl] = true;
  std::vector<NodeEntry> nodes{node("a")};
  // Four reachable backups, all of whose switches fail: the rate limit stops a fourth attempt
  // within 60 s before any refetch.
  for (const char* name : {"b", "c", "d", "e"}) {
    nodes.push_back(node(name, std::string(name) + ".example.com", 443));
    reachable["https://" + std::string(name) + ".example.com:443"] = true;
  }
  switchAnswer = false;
  startMonitor(nodes);
  failUntilDiagnosis();
  ASSERT_TRUE(RunUntil([&] { return !teardowns.empty(); }));
  EXPECT_EQ(switched.size(), 3u);
  EXPECT_TRUE(hasLine("[WTM] reconnect rate-limited: 3 attempts in 60s → giving up"));
  EXPECT_TRUE(hasLine("[WTM] giving up (reason=reconnect_rate_limited)"));
  EXPECT_EQ(teardowns, std::vector<std::string>{"reconnect_rate_limited"});
  EXPECT_TRUE(monitor->stopped());
  EXPECT_EQ(refetches, 0);
  // The diagnosis that ended in the give-up is reported all the same.
  awaitReport();
  const Json report = onlyEvent("application.tunnel.report");
  EXPECT_EQ(report["trigger"], "HEALTH_CHECK_FAILED");
  EXPECT_EQ(report["finalAction"], "SERVER_REPLACE");
  EXPECT_EQ(report["serverChanged"], false);
  EXPECT_EQ(report["vlessKey"], "node-a");
  EXPECT_TRUE(events("application.tunnel.reconnect").empty());
}

TEST_F(TunnelMonitorTest, WaitingModeUntilBothOutsideChecksPassThenTheRecoveryReport) {
  startMonitor({node("a")});
  failUntilDiagnosis();
  EXPECT_TRUE(hasLine("[WTM] diagnostics: internet=INTERNET_UNAVAILABLE "
                      "tunnel=TUNNEL_INTERNET_UNAVAILABLE action=WAITING_MODE (0ms)"));
  // WAITING_MODE is decided without a reconfirm wait, hence the 0ms.
  ASSERT_TRUE(RunUntil([&] { return monitor->waiting(); }));
  EXPECT_TRUE(hasLine("[WTM] entering waiting mode (no internet)"));
  EXPECT_EQ(onlyEvent("application.tunnel.report")["finalAction"], "WAITING_MODE");

  const size_t checks = lines("[WTM] health-check: ");
  size_t calls = outsideCalls.size();
  // A poll makes two outside checks 10 s apart; domestic alone keeps the monitor waiting.
  reachable[kTargets.domesticUrl] = true;  // whitelist only: still waiting
  advanceUntil(seconds(10), [&] { return outsideCalls.size() == calls + 2; });
  untilWaiting(seconds(10));
  EXPECT_TRUE(monitor->waiting());
  reachable[kTargets.foreignUrl] = true;
  tunnelUp(true);
  calls = outsideCalls.size();
  advanceUntil(seconds(10), [&] { return lines("[WTM] left waiting mode") == 1; });
  // Health checks pause while waiting; the same count after recovery proves none ran.
  EXPECT_EQ(lines("[WTM] health-check: "), checks);
  EXPECT_TRUE(hasLine("[WTM] internet restored: tunnel=UP action=NO_ACTION"));
  EXPECT_TRUE(hasLine("[WTM] left waiting mode (waiting=false stopped=false)"));
  // verify restarts at 1 after recovery.
  EXPECT_EQ(monitor->verifyCount(), 1);
  ASSERT_TRUE(RunUntil([&] { return events("application.tunnel.report").size() == 2; }));
  EXPECT_EQ(reportTriggeredBy("WAITING_MODE_RECOVERED").dump(),
            R"({"trigger":"WAITING_MODE_RECOVERED","vlessKey":"node-a","previousVlessKey":"node-a",)"
            R"("internetVerdict":"INTERNET_FULLY_AVAILABLE","tunnelVerdict":"TUNNEL_INTERNET_AVAILABLE",)"
            R"("finalAction":"NO_ACTION","serverChanged":false,"diagnosticDuration":0,"checkDetails":)"
            R"({"tunnelInternetCheck":"RECHECK","foreignServersCheck":"AVAILABLE","yandexCheck":"AVAILABLE"}})");
  // This tick would fail the test if checks had not resumed.
  tick();  // health checks are back
}

TEST_F(TunnelMonitorTest, StopDuringTheReconfirmWaitEndsWithoutReportOrSwitch) {
  reachable[kTargets.foreignUrl] = true;
  reachable["https://b.example.com:443"] = true;
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  tick();
  tick();
  clock.advance(seconds(15));
  // Foreign is reachable, so a single outside check comes before the reconfirm wait begins.
  ASSERT_TRUE(RunUntil([&] { return outsideCalls.size() == 1; }));
  untilWaiting(seconds(3));
  monitor->stop();
  clock.advance(seconds(3));
  Settle();
  // Always false, so this only lets real time pass under the limit of 100 for any late work to
  // surface; the result is ignored on purpose.
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(lines("[WTM] diagnostics: "), 0u);
  EXPECT_TRUE(events("application.tunnel.report").empty());
  EXPECT_TRUE(switched.empty());
}

TEST_F(TunnelMonitorTest, StoppedWhileProbingBackupsSendsSwitchesAndRefetchesNothing) {
  reachable[kTargets.foreignUrl] = true;
  reachable["https://b.example.com:443"] = true;
  refetched = std::vector<NodeEntry>{node("c")};
  // Fires when backup b is probed, mid-replacement.
  onOutside = [this](const std::string& url) {
    if (url != "https://b.example.com:443") return;
    // The owner goes: it stops the monitor and lets its analytics service go.
    monitor->stop();
    analytics.reset();
  };
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();
  // Waits until the hook has run, then gives any late work time to show.
  ASSERT_TRUE(RunUntil([&] { return !analytics; }));
  RunUntil([] { return false; }, 300);
  EXPECT_TRUE(events("application.tunnel.report").empty());
  EXPECT_TRUE(events("application.tunnel.reconnect").empty());
  EXPECT_TRUE(switched.empty());
  EXPECT_EQ(refetches, 0);
  EXPECT_TRUE(teardowns.empty());
}

TEST_F(TunnelMonitorTest, AnalyticsThatNeverAnswerHoldUpNeitherWaitingModeNorItsPolls) {
  // Every save hangs without an answer, so reports never complete.
  backend.setDefault("POST", kSave, ScriptedReply{.hang = true});
  startMonitor({node("a")});
  failUntilDiagnosis();
  EXPECT_TRUE(hasLine("[WTM] diagnostics: internet=INTERNET_UNAVAILABLE "
                      "tunnel=TUNNEL_INTERNET_UNAVAILABLE action=WAITING_MODE (0ms)"));
  ASSERT_TRUE(RunUntil([&] { return monitor->waiting(); }));
  // Each poll must still start on time and begin its next 10 s wait.
  for (int poll = 0; poll < 3; ++poll) {
    const size_t calls = outsideCalls.size();
    advanceUntil(seconds(10), [&] { return outsideCalls.size() > calls; });
    untilWaiting(seconds(10));
  }
}

TEST_F(TunnelMonitorTest, TunnelBackForTheDiagnosisProbeMeansNoActionWithoutOutsideChecks) {
  startMonitor({node("a")});
  tick();
  tick();
  // The tunnel comes back between the failing check and the diagnosis.
  ConsoleLines::onLine() = [this](const std::string& line) {
    if (line.rfind("[WTM] health-check: FAIL", 0) == 0) tunnelUp(true);
  };
  diagnosingTick();
  // Cleared, or every later FAIL line would bring the tunnel back.
  ConsoleLines::onLine() = nullptr;
  EXPECT_TRUE(hasLine("[WTM] diagnostics: internet=INTERNET_UNAVAILABLE "
                      "tunnel=TUNNEL_INTERNET_AVAILABLE action=NO_ACTION (0ms)"));
  EXPECT_TRUE(outsideCalls.empty());
  const Json report = onlyEvent("application.tunnel.report");
  EXPECT_EQ(report["internetVerdict"], "INTERNET_UNAVAILABLE");
  EXPECT_EQ(report["finalAction"], "NO_ACTION");
  EXPECT_EQ(report["checkDetails"].dump(),
            R"({"firstHealthCheckAttempt":"FAILED","tunnelInternetCheck":"AVAILABLE",)"
            R"("foreignServersCheck":"NOT_RUN","yandexCheck":"NOT_RUN"})");
  EXPECT_FALSE(monitor->waiting());
  // The failure count starts again.
  tunnelUp(false);
  tick();
  // A second "transient FAIL 1/2" shows the count started over after the NO_ACTION diagnosis.
  EXPECT_EQ(lines("[WTM] transient FAIL 1/2"), 2u);
}

TEST_F(TunnelMonitorTest, RecoveryWithTheTunnelStillDownReplacesTheNode) {
  // Only b is reachable at first; waiting mode begins since neither outside target answers.
  reachable["https://b.example.com:443"] = true;
  refetched = std::vector<NodeEntry>{};
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();
  ASSERT_TRUE(RunUntil([&] { return monitor->waiting(); }));
  reachable[kTargets.domesticUrl] = true;
  reachable[kTargets.foreignUrl] = true;
  // Both targets now answer while the tunnel stays down, so recovery goes straight to replacing
  // the node.
  advanceUntil(seconds(10), [&] { return lines("[WTM] left waiting mode") == 1; });
  EXPECT_TRUE(hasLine("[WTM] internet restored: tunnel=DOWN action=SERVER_REPLACE"));
  EXPECT_EQ(switched, std::vector<std::string>{node("b").config});
  EXPECT_EQ(monitor->backups().front().nodeId, "node-b");
  ASSERT_TRUE(RunUntil([&] { return events("application.tunnel.report").size() == 2; }));
  EXPECT_EQ(reportTriggeredBy("WAITING_MODE_RECOVERED").dump(),
            R"({"trigger":"WAITING_MODE_RECOVERED","vlessKey":"node-b","previousVlessKey":"node-a",)"
            R"("internetVerdict":"INTERNET_FULLY_AVAILABLE","tunnelVerdict":"TUNNEL_INTERNET_UNAVAILABLE",)"
            R"("finalAction":"SERVER_REPLACE","serverChanged":true,"diagnosticDuration":0,"checkDetails":)"
            R"({"tunnelInternetCheck":"RECHECK","foreignServersCheck":"AVAILABLE","yandexCheck":"AVAILABLE"}})");
  // b is the second entry of the node list, hence attempt 1.
  EXPECT_EQ(onlyEvent("application.tunnel.reconnect")["backupAttempt"], 1);
}

TEST_F(TunnelMonitorTest, WithNoBackupAliveTheFirstRefetchedNodeIsAdoptedAsAttemptZero) {
  reachable[kTargets.foreignUrl] = true;
  // b fails its check; the refetch returns c first, and c is switched to without being checked.
  refetched = std::vector<NodeEntry>{node("c", "c.example.com", 443), node("a"), node("d")};
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();
  awaitReport();
  EXPECT_EQ(switched, std::vector<std::string>{node("c").config});
  EXPECT_TRUE(hasLine("[WTM] SERVER_REPLACE done: backupAttempt=0"));
  std::vector<std::string> ids;
  for (const NodeEntry& entry : monitor->backups()) ids.push_back(entry.nodeId);
  // The refetched list becomes the backups as given, the current node a included.
  EXPECT_EQ(ids, (std::vector<std::string>{"node-c", "node-a", "node-d"}));
  const Json reconnect = onlyEvent("application.tunnel.reconnect");
  EXPECT_EQ(reconnect["backupAttempt"], 0);
  EXPECT_EQ(reconnect["previousVlessKey"], "node-a");
  const Json report = onlyEvent("application.tunnel.report");
  EXPECT_EQ(report["vlessKey"], "node-c");
  EXPECT_EQ(report["serverChanged"], true);
}

TEST_F(TunnelMonitorTest, ASwitchStartsANewWarmup) {
  reachable[kTargets.foreignUrl] = true;
  reachable["https://b.example.com:443"] = true;
  refetched = std::vector<NodeEntry>{};
  startMonitor({node("a"), node("b", "b.example.com", 443)});
  failUntilDiagnosis();  // switched 48 s after start
  awaitReport();
  ASSERT_EQ(switched.size(), 1u);
  const std::string warmup = "[WTM] health FAIL during warmup";
  // The switch at 48 s is followed by a tick at 60 s, 12 s later, which still falls in the new
  // warmup.
  tick();  // 12 s after the switch
  EXPECT_EQ(lines(warmup), 2u);
  EXPECT_EQ(lines("[WTM] transient FAIL 1/2"), 1u);
  // At 75 s, 27 s after the switch, the warmup is over and the failure counts.
  tick();  // 27 s after it
  EXPECT_EQ(lines(warmup), 2u);
  EXPECT_EQ(lines("[WTM] transient FAIL 1/2"), 2u);
}

TEST_F(TunnelMonitorTest, NoStallReportWhileWaiting) {
  startMonitor({node("a")});
  failUntilDiagnosis();
  ASSERT_TRUE(RunUntil([&] { return monitor->waiting(); }));
  // 190 polls of 10 s make 1900 s, past the 1800 s that raises a stall when not waiting.
  for (int poll = 0; poll < 190; ++poll) {  // past half an hour without traffic
    const size_t calls = outsideCalls.size();
    advanceUntil(seconds(10), [&] { return outsideCalls.size() > calls; });
    untilWaiting(seconds(10));
  }
  EXPECT_TRUE(monitor->waiting());
  EXPECT_EQ(lines("[WTM] traffic_stall"), 0u);
  EXPECT_TRUE(events("application.tunnel.traffic_stall").empty());
}

TEST_F(TunnelMonitorTest, WakeAfterALongGapIsReported) {
  tunnelUp(true);
  startMonitor({node("a")});
  tick();
  // The shared virtual clock runs an overdue timer at its old due time, so
  // the sleep is made by holding the timer back for 110 s instead.
  monitor->stop();
  clock.advance(seconds(110));
  monitor->start();
  tick();
  // The last check ran at 15 s and this one at 15 + 110 + 15 = 140 s: a gap of 125 s.
  EXPECT_TRUE(hasLine("[WTM] wake detected: slept ~125s"));
  EXPECT_EQ(onlyEvent("application.tunnel.wake").dump(),
            R"({"sleepDurationMs":125000})");
}

TEST_F(TunnelMonitorTest, StallAtHalfAnHourThenDeathAtTwelveHoursTearsDown) {
  tunnelUp(true);
  startMonitor({node("a")});
  // 119 ticks reach 1785 s, short of half an hour, since no traffic is ever reported.
  for (int i = 0; i < 119; ++i) tick();
  EXPECT_EQ(lines("[WTM] traffic_stall"), 0u);
  // The 120th tick lands at 1800 s, the stall point.
  tick();  // 30 min
  EXPECT_TRUE(hasLine("[WTM] traffic_stall: 30min no traffic"));
  const Json stall = onlyEvent("application.tunnel.traffic_stall");
  EXPECT_EQ(stall.dump(), R"({"sinceLastTrafficMs":1800000,"vlessKey":"node-a",)"
                          R"("healthCheckLastResult":"PASS","deviceState":"active"})");
  while (teardowns.empty() && lines("[WTM] health-check: ") < 2900) tick();
  // 2880 checks of 15 s make 43200 s, twelve hours without traffic.
  EXPECT_EQ(lines("[WTM] health-check: "), 2880u);
  EXPECT_TRUE(hasLine("[WTM] death_timeout: 12h no traffic"));
  EXPECT_EQ(teardowns, std::vector<std::string>{"death_timeout"});
  EXPECT_EQ(onlyEvent("application.tunnel.death_timeout").dump(),
            R"({"sinceLastTrafficMs":43200000,"vlessKey":"node-a",)"
            R"("healthCheckLastResult":"PASS"})");
  // The stall is sent once although no traffic came during the remaining hours.
  EXPECT_EQ(events("application.tunnel.traffic_stall").size(), 1u);
}

}  // namespace
}  // namespace qel::testing
