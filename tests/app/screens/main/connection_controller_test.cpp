// The connect road, the node list, the settle wait, the tap guards, the
// failures and what a disconnect or teardown overrides.
#include <regex>

#include "controller_fixture.h"

namespace qel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives a full connect from a tap through the fixture's scripted backend and engine, then a
// disconnect tap.
TEST_F(ControllerTest, ConnectRunsTheWholeRoadAndADisconnectClosesIt) {
  connectByTap();
  // Exactly one start, using the config built for auto.example:443, the node the scripted list
  // offers.
  EXPECT_EQ(starts, std::vector<std::string>{nodeConfig("auto.example", 443)});
  EXPECT_EQ(remarks.front(), "Ты подключен к QEL");
  // The WIN_CONNECT steps must appear in exactly this order. A missing, extra or reordered step
  // fails.
  EXPECT_EQ(debugTexts("WIN_CONNECT"),
            (std::vector<std::string>{"start", "backups host=auto.example", "settled", "startV2Ray returned",
                                      "return", "syncing native state", "_connect done"}));
  for (const auto& entry : debugLog("WIN_CONNECT")) {
    // rfind with position 0 is a prefix test: every entry whose url begins with "start" must carry
    // this res value.
    if (entry.url.rfind("start", 0) == 0) EXPECT_EQ(entry.res.value_or(""), "Супербыстрый") << entry.url;
  }
  EXPECT_EQ(debugTexts("STATUS"), (std::vector<std::string>{"initial -> DISCONNECTED", "DISCONNECTED -> CONNECTED"}));
  EXPECT_EQ(debugTexts("VERIFY"), std::vector<std::string>{"start"});
  // The first connect after start never asks for the adapter.
  EXPECT_EQ(callsOf("isAdapterPresent"), 0u);
  // The monitor exists once connected, and its first backup is the node that was just started.
  ASSERT_TRUE(controller->tunnelMonitor());
  EXPECT_EQ(controller->tunnelMonitor()->backups().front().nodeId, "node-auto.example");
  // The events are sent asynchronously, so the test waits for them instead of reading them
  // straight away.
  ASSERT_TRUE(waitFor([&] { return eventCount("application.connected") == 1; }));
  EXPECT_EQ(events("application.tunnel.connected").at(0)["vlessKey"], "node-auto.example");
  EXPECT_EQ(events("application.connected").at(0)["vlessKey"], "node-auto.example");
  ASSERT_TRUE(waitFor([&] { return backend.count("POST", "/v1/connection/session/create") == 1; }));

  // 5000 bytes in and 700 out are the session's totals that both disconnect events must report
  // below.
  sendStatus("CONNECTED", 5000, 700);
  pump();
  disconnectByTap();
  // A disconnect tap drops the monitor along with the tunnel.
  EXPECT_FALSE(controller->tunnelMonitor());
  EXPECT_EQ(debugTexts("STATUS").back(), "CONNECTED -> DISCONNECTED");
  ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == 1; }));
  const Json tunnelDown = events("application.tunnel.disconnected").at(0);
  EXPECT_EQ(tunnelDown["reason"], "userInitiated");
  EXPECT_EQ(tunnelDown["bytesIn"], 5000);
  // The engine's final event carries zeros; the event keeps the session's totals.
  const Json down = events("application.disconnected").at(0);
  EXPECT_EQ(down["reason"], "user_requested");
  EXPECT_EQ(down["bytesIn"], 5000);
  EXPECT_EQ(down["bytesOut"], 700);
  // A clean connect and disconnect opens no sheet.
  EXPECT_TRUE(surfaces->opened().empty());
}

TEST_F(ControllerTest, NodeListFromTheConnectionReply) {
  const std::string a = nodeConfig("a.example", 8443);
  const std::string onlyLocal = R"({"outbounds":[{"protocol":"freedom"},{"protocol":"dns"}]})";
  // An empty error means the reply must parse. Otherwise the thrown message must equal it exactly.
  struct Case {
    std::string reply;
    std::vector<NodeEntry> nodes;
    std::string error;
  };
  // A nested result.details and a top-level details are both read. Non-object entries and empty
  // vless are dropped. A config with no proxy outbound is kept with an empty host and port 0. A
  // node that is not a map, or a numeric node_id, leaves the id empty.
  const std::vector<Case> cases{
      {Json{{"result", {{"details", {{{"vless", a}, {"node", {{"node_id", "n1"}}}},
                                     {{"vless", onlyLocal}, {"node", "not a map"}}}}}}}.dump(),
       {{a, "a.example", 8443, "n1"}, {onlyLocal, "", 0, ""}}},
      {Json{{"result", "x"}, {"details", {{{"vless", a}}}}}.dump(), {{a, "a.example", 8443, ""}}},
      {Json{{"details", {1, {{"vless", ""}}, {{"vless", a}, {"node", {{"node_id", 7}}}}}}}.dump(),
       {{a, "a.example", 8443, ""}}},
      {"{}", {}, "Supervisor returned no servers"},
      {Json{{"details", Json::array()}}.dump(), {}, "Supervisor returned no servers"},
      {Json{{"details", "x"}}.dump(), {}, "Supervisor returned no servers"},
      {Json{{"details", {{{"node", {{"node_id", "n1"}}}}, {{"vless", ""}}}}}.dump(), {},
       "Supervisor response missing vless config"},
  };
  for (const auto& c : cases) {
    backend.script("POST", "/v1/connection/auto", {200, c.reply});
    // A case that expects an error but parses fails at the empty-error check. A case that throws
    // unexpectedly fails comparing its message with "".
    try {
      const auto nodes = run(controller->_fetchWindowsBackups("sub-1"));
      ASSERT_EQ(nodes.size(), c.nodes.size()) << c.reply;
      for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].config, c.nodes[i].config) << c.reply;
        EXPECT_EQ(nodes[i].host, c.nodes[i].host) << c.reply;
        EXPECT_EQ(nodes[i].port, c.nodes[i].port) << c.reply;
        EXPECT_EQ(nodes[i].nodeId, c.nodes[i].nodeId) << c.reply;
      }
      EXPECT_TRUE(c.error.empty()) << c.reply;
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), c.error) << c.reply;
    }
  }
  // Only the first recorded request is checked, and only for the subscription id appearing
  // somewhere in its body.
  const Json request = Json::parse(backend.requestsTo("POST", "/v1/connection/auto").at(0).body);
  EXPECT_EQ(request.dump().find("sub-1") != std::string::npos, true) << request.dump();
}

TEST(UpstreamHostPort, FirstProxyOutboundWithTextAddressAndIntegerPort) {
  using Found = std::optional<std::pair<std::string, int>>;
  // The first outbound with a proxy protocol is taken, and an absent protocol counts as one. Its
  // first vnext or servers entry must have a non-empty text address and an integer port.
  // Non-object outbounds and entries, string settings and empty addresses are skipped. A string or
  // fractional port, a numeric protocol or address, or a bad top level gives nullopt.
  const std::vector<std::pair<std::string, Found>> cases{
      {R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a","port":1}]}}]})", Found({"a", 1})},
      {R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"b","port":2}]}}]})", Found({"b", 2})},
      {R"({"outbounds":[{"settings":{"vnext":[],"servers":[{"address":"c","port":3}]}}]})", Found({"c", 3})},
      {R"({"outbounds":[{"protocol":"freedom","settings":{"vnext":[{"address":"f","port":1}]}},)"
       R"({"protocol":"blackhole"},{"protocol":"loopback"},{"protocol":"dns"},)"
       R"({"protocol":"vless","settings":{"vnext":[{"address":"d","port":4}]}}]})",
       Found({"d", 4})},
      {R"({"outbounds":[7,{"protocol":"vless","settings":"x"},{"protocol":"vless","settings":{"vnext":[5]}},)"
       R"({"protocol":"vless","settings":{"vnext":[{"address":"","port":1}]}},)"
       R"({"protocol":"vless","settings":{"vnext":[{"address":"e","port":5}]}}]})",
       Found({"e", 5})},
      {R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a","port":"443"}]}}]})", std::nullopt},
      {R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a","port":1.5}]}}]})", std::nullopt},
      {R"({"outbounds":[{"protocol":1,"settings":{"vnext":[{"address":"a","port":1}]}}]})", std::nullopt},
      {R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":9,"port":1}]}}]})", std::nullopt},
      {R"({"outbounds":[{"protocol":"freedom"},{"protocol":"dns"}]})", std::nullopt},
      {R"({"outbounds":{}})", std::nullopt},
      {R"([1,2])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [config, expected] : cases)
    EXPECT_EQ(_parseUpstreamHostPort(config), expected) << config;
}

TEST(NativeState, NormalisedToFourStates) {
  // Surrounding spaces and letter case are ignored. "reasserting" counts as CONNECTING, and empty
  // or unknown text counts as DISCONNECTED.
  const std::vector<std::pair<std::string, std::string>> cases{
      {" connected ", "CONNECTED"}, {"CONNECTING", "CONNECTING"}, {"reasserting", "CONNECTING"},
      {"Disconnecting", "DISCONNECTING"}, {"DISCONNECTED", "DISCONNECTED"}, {"", "DISCONNECTED"},
      {"INVALID", "DISCONNECTED"}};
  for (const auto& [text, state] : cases) EXPECT_EQ(ConnectionController::_normalizeNativeState(text), state) << text;
}

TEST(ClientSessionId, IsAVersionFourUuid) {
  const std::string a = ConnectionController::_clientUuidV4();
  // Lowercase hex in 8-4-4-4-12 groups, with version digit 4 and a variant digit of 8, 9, a or b.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  // Two calls must differ, so a fixed value fails.
  EXPECT_NE(a, ConnectionController::_clientUuidV4());
}

// The script answers starts as the engine does, so that a controller that
// starts twice, or goes on with a start a stop ended, meets the real answers.
TEST_F(ControllerTest, TheScriptedEngineRefusesASecondStartAndAbortsOneAStopOvertook) {
  const std::string config = nodeConfig("a.example", 443);
  // Maps an outcome's failure to "success" when empty, to a PlatformException's code, or to
  // "other" for any other exception.
  const auto codeOf = [](const std::exception_ptr& failure) -> std::string {
    if (!failure) return "success";
    try {
      std::rethrow_exception(failure);
    } catch (const uie::PlatformException& error) {
      return error.code;
    } catch (...) {
      return "other";
    }
  };
  struct Case {
    std::string name;
    std::function<std::vector<std::string>()> calls;
    std::vector<std::string> answers;
    std::string stateAfter;
  };
  // Every case shares the one platform instance, which is why each case starts with a stop.
  auto& platform = VantleV2rayPlatform::instance();
  // Parks the engine's start, waits until one call is held, runs the given step while it is
  // parked, then releases it and returns the parked start's result code.
  const auto held = [&](std::function<void()> meanwhile) {
    engine.hold(kEngine, "startV2Ray");
    auto first = start(platform.startV2Ray(config, "r"));
    EXPECT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
    meanwhile();
    engine.release(kEngine, "startV2Ray");
    EXPECT_TRUE(finish(first));
    return codeOf(first->error);
  };
  // A start while connected, or while another start is held, answers already_running. A stop that
  // overtakes a held start makes that start answer aborted and leaves the engine DISCONNECTED.
  const std::vector<Case> cases{
      {"one start", [&] { return std::vector<std::string>{codeOf(failureOf(platform.startV2Ray(config, "r")))}; },
       {"success"}, "CONNECTED"},
      {"a start while connected",
       [&] {
         run(platform.startV2Ray(config, "r"));
         return std::vector<std::string>{codeOf(failureOf(platform.startV2Ray(config, "r")))};
       },
       {"already_running"}, "CONNECTED"},
      {"a second start while one runs",
       [&] {
         std::shared_ptr<Outcome<void>> second;
         const std::string first = held([&] { second = start(platform.startV2Ray(config, "r")); });
         EXPECT_TRUE(finish(second));
         return std::vector<std::string>{first, codeOf(second->error)};
       },
       {"success", "already_running"}, "CONNECTED"},
      {"a start held past a stop",
       [&] {
         const std::string first = held([&] { run(platform.stopV2Ray()); });
         return std::vector<std::string>{first};
       },
       {"aborted"}, "DISCONNECTED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stopping first puts every case in DISCONNECTED, whatever the previous case left running.
    run(platform.stopV2Ray());
    EXPECT_EQ(c.calls(), c.answers);
    EXPECT_EQ(engineState, c.stateAfter);
  }
}

// After a stop, the next connect asks whether the adapter is still present before it starts the
// engine again.
TEST_F(ControllerTest, SettleWaitAfterAStopWhileTheAdapterLingers) {
  connectByTap();
  disconnectByTap();
  adapterPresent = true;
  const TimePoint tapped = clock.now();
  controller->_onConnectTapped();
  ASSERT_TRUE(waitFor([&] { return callsOf("isAdapterPresent") > 0; }));
  while (starts.size() < 2 && clock.now() - tapped < seconds(5)) tick(milliseconds(1));
  ASSERT_EQ(starts.size(), 2u);
  // Asked every 120 ms for 3 s, then 200 ms more. An answer may come back a
  // virtual millisecond late under load, never a whole question late.
  const auto within = [&](TimePoint since, int at_least) {
    const auto waited = std::chrono::duration_cast<milliseconds>(clock.now() - since).count();
    EXPECT_GE(waited, at_least);
    EXPECT_LT(waited, at_least + 120);
  };
  // 3000 ms of questions plus the 200 ms after them gives 3200.
  within(tapped, 3200);
  // 3000 ms of questions every 120 ms is 25 questions.
  EXPECT_EQ(callsOf("isAdapterPresent"), 25u);
  ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->connecting(); }));

  // Gone at the first question: only the 200 ms after it.
  step(ConnectionController::kToggleCooldown);
  disconnectByTap();
  adapterPresent = false;
  const TimePoint again = clock.now();
  controller->_onConnectTapped();
  // The adapter is already gone, so only one more question is asked, 26 in all.
  ASSERT_TRUE(waitFor([&] { return callsOf("isAdapterPresent") == 26; }));
  while (starts.size() < 3 && clock.now() - again < seconds(5)) tick(milliseconds(1));
  ASSERT_EQ(starts.size(), 3u);
  within(again, 200);
  EXPECT_EQ(callsOf("isAdapterPresent"), 26u);
}

TEST_F(ControllerTest, TapCooldownDropsATapWithinOneAndAHalfSeconds) {
  // A tap turns the cooldown on at once, before the connect has finished.
  controller->_onConnectTapped();
  EXPECT_TRUE(controller->toggleCooldown());
  ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->connecting(); }));
  // 1499 ms is 1 ms short of the 1.5 s cooldown, so the tap below must be dropped.
  clock.advance(milliseconds(1499));
  pump();
  controller->_onDisconnectTapped();
  // Pumping gives a dropped tap's work a chance to show. No stop must have been asked for.
  pump(100);
  EXPECT_EQ(callsOf("stopV2Ray"), 0u);
  EXPECT_TRUE(controller->toggleCooldown());
  // The last millisecond clears the cooldown. The next tap is taken and starts a new cooldown.
  clock.advance(milliseconds(1));
  pump();
  EXPECT_FALSE(controller->toggleCooldown());
  controller->_onDisconnectTapped();
  ASSERT_TRUE(waitFor([&] { return callsOf("stopV2Ray") == 1; }));
  EXPECT_TRUE(controller->toggleCooldown());
}

TEST_F(ControllerTest, FailedConnectsOpenTheSheetOfTheSelection) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    // region picks a region selection instead of the automatic one, and sheet names the only sheet
    // expected to open.
    bool region;
    std::string sheet;
    std::string line;
  };
  // A region selection opens manualModeError for every failure listed. With the automatic pick, a
  // start error of kind network opens serverBlocked, and any other failure opens connectionError.
  const std::vector<Case> cases{
      {"no subscription", [&] { backend.script("GET", "/v1/subscription", {200, "{}"}); }, false, "connectionError",
       "[MAIN] Native connect failed: No active subscription"},
      {"empty subscription id", [&] { backend.script("GET", "/v1/subscription", {200, R"({"subscription_id":""})"}); },
       true, "manualModeError", "[MAIN] Native connect failed: No active subscription"},
      {"permission", [&] { permission = false; }, false, "connectionError",
       "[MAIN] Native connect failed: VPN permission denied"},
      {"no servers", [&] { backend.script("POST", "/v1/connection/manual", {200, "{}"}); }, true, "manualModeError",
       "[MAIN] Native connect failed: Supervisor returned no servers"},
      {"engine", [&] { startError = EngineError{"runtime_exited", "xray stopped", {}}; }, false, "connectionError",
       "[MAIN] Native connect failed: runtime_exited xray stopped"},
      {"network kind",
       [&] {
         startError = EngineError{"unreachable", "no route", uie::EncodableMap{{"kind", "network"}}};
       },
       false, "serverBlocked", "[MAIN] Native connect failed: unreachable no route"},
      {"network kind, region",
       [&] {
         startError = EngineError{"unreachable", "no route", uie::EncodableMap{{"kind", "network"}}};
       },
       true, "manualModeError", "[MAIN] Native connect failed: unreachable no route"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with permission granted, no start error and no recorded sheets or console
    // lines.
    permission = true;
    startError.reset();
    surfaces->calls.clear();
    ConsoleLines::lines().clear();
    c.arrange();
    // Counts the SWITCH entries before the pick, so the wait below sees this case's new entry and
    // not an earlier one.
    const size_t picks = debugLog("SWITCH").size();
    if (c.region)
      controller->switchLoop()->selectServer(ServerSelection::region("Германия", "de", "Berlin"));
    else
      controller->switchLoop()->selectServer(ServerSelection::automatic());
    // The pick reads the engine's state before it decides whether to switch;
    // a connect begun before it has decided would be taken for one to switch.
    ASSERT_TRUE(waitFor([&] { return debugLog("SWITCH").size() > picks; }));
    run(controller->_connect());
    // Exactly one sheet opens per failure.
    EXPECT_EQ(surfaces->opened(), std::vector<std::string>{c.sheet});
    EXPECT_TRUE(hasLine(c.line));
    EXPECT_FALSE(controller->connecting());
    EXPECT_FALSE(controller->tunnelMonitor());
  }
  // None of these failures signs out, so the access token is still there.
  EXPECT_TRUE(accessToken().has_value());
}

TEST_F(ControllerTest, AFailedStartReadsTheEngineStateBeforeItsSheet) {
  // Parks a start that will fail, so the engine's state can change while the controller waits on
  // it.
  engine.hold(kEngine, "startV2Ray");
  startError = EngineError{"runtime_exited", "xray stopped", {}};
  controller->_onConnectTapped();
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
  engineState = "CONNECTING";
  // 600 ms of virtual time lets the status poll pick up the CONNECTING state set meanwhile.
  step(milliseconds(600));
  ASSERT_TRUE(waitFor([&] { return controller->status().state == "CONNECTING"; }));
  engine.release(kEngine, "startV2Ray");
  ASSERT_TRUE(waitFor([&] { return !controller->connecting(); }));
  ASSERT_EQ(surfaces->opened(), std::vector<std::string>{"connectionError"});
  // When its sheet opens, the failed start has left the state at DISCONNECTED, not at the
  // CONNECTING shown while it was held.
  EXPECT_EQ(surfaces->statesSeen.back(), "DISCONNECTED");
}

TEST_F(ControllerTest, TheOverrideReconnectEndsOnlyOnceTheTunnelIsUpAgain) {
  connectByTap();
  // The reconnect fetches a different node list than the first connect did.
  backend.setDefault("POST", "/v1/connection/auto", {200, nodesReply({"second.example"})});
  engine.hold(kEngine, "startV2Ray");
  auto reconnect = controller->_reconnectForConfigOverride();
  ASSERT_TRUE(stepUntil([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
  // The stop has already run while the start is still parked.
  EXPECT_EQ(callsOf("stopV2Ray"), 1u);
  EXPECT_FALSE(reconnect.isReady()) << "the disconnect alone does not end it";
  engine.release(kEngine, "startV2Ray");
  ASSERT_TRUE(stepUntil([&] { return reconnect.isReady(); }));
  EXPECT_TRUE(controller->connected());
}

TEST_F(ControllerTest, ForcedSignOutLeavesForLoginThenStopsTheTunnel) {
  connectByTap();
  // The reconnect's start is rejected as needing sign-in.
  startError = EngineError{"AUTH_REQUIRED", "sign in again", {}};
  // The config override reconnect runs into the rejected start.
  backend.setDefault("POST", "/v1/connection/auto", {200, nodesReply({"second.example"})});
  // The stop is parked until the reconnect reaches it, then released, so the rejected start
  // follows.
  engine.hold(kEngine, "stopV2Ray");
  spawn(controller->_reconnectForConfigOverride(), "test");
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 1; }));
  engine.release(kEngine, "stopV2Ray");
  ASSERT_TRUE(stepUntil([&] { return hasLine("[MAIN] Native connect failed: AUTH_REQUIRED sign in again"); }));
  ASSERT_TRUE(waitFor([&] { return surfaces->opened() == std::vector<std::string>{"/login"}; }));
  EXPECT_FALSE(accessToken().has_value());
  EXPECT_FALSE(refreshTokenStored().has_value());
  // The second stop comes from the sign-out, after the login route has opened.
  ASSERT_TRUE(waitFor([&] { return callsOf("stopV2Ray") == 2; }));
}

TEST_F(ControllerTest, SubscriptionAuthFailureWhileConnectedStopsTunnelAndStatistics) {
  // The disconnection count before the test, so one more can be checked exactly.
  const int64_t ended = StatsService::instance().aggregate(StatsPeriod::all).disconnections;
  connectByTap();
  ASSERT_TRUE(controller->tunnelMonitor());
  // With these rules the subscription load ends in an auth failure, as the logged AuthException
  // line confirms.
  backend.setTokenRules({"other-access", "other-refresh", "next-access", "next-refresh"});
  run(controller->subscription()->_loadSubscription());
  ASSERT_TRUE(waitFor([&] { return callsOf("stopV2Ray") == 1; }));
  ASSERT_TRUE(waitFor([&] { return !controller->connected() && !controller->disconnecting(); }));
  EXPECT_EQ(ConsoleLines::startingWith("[MAIN] AuthException loading subscription: ").size(), 1u);
  EXPECT_EQ(surfaces->opened(), std::vector<std::string>{"/login"});
  EXPECT_FALSE(controller->tunnelMonitor());
  // The forced stop is counted as one disconnection in the statistics.
  EXPECT_EQ(StatsService::instance().aggregate(StatsPeriod::all).disconnections, ended + 1);
  EXPECT_FALSE(accessToken().has_value());
}

TEST_F(ControllerTest, AnAuthExceptionOfTheConnectSignsOut) {
  // The same rules on a bare connect end it in an AuthException before any start is attempted.
  backend.setTokenRules({"other-access", "other-refresh", "next-access", "next-refresh"});
  run(controller->_connect());
  EXPECT_EQ(surfaces->opened(), std::vector<std::string>{"/login"});
  EXPECT_EQ(ConsoleLines::startingWith("[MAIN] AuthException: ").size(), 1u);
  EXPECT_TRUE(starts.empty());
}

TEST_F(ControllerTest, AMonitorSwitchIsNeitherADisconnectNorAConnect) {
  const int64_t sessions = StatsService::instance().aggregate(StatsPeriod::all).connections;
  connectByTap();
  ASSERT_TRUE(waitFor([&] { return eventCount("application.connected") == 1; }));
  // start runs the switch as an outcome that can be awaited, while stepUntil moves virtual time
  // forward.
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  // A true value means the switch got the backup node started.
  ASSERT_TRUE(*switching->value);
  sendStatus("CONNECTED", 10, 10);
  ASSERT_TRUE(waitFor([&] { return controller->connected(); }));
  pump(100);
  EXPECT_EQ(starts.back(), nodeConfig("backup.example", 443));
  // The backup's CONNECTED adds no connect event, and the switch adds no disconnect event.
  EXPECT_EQ(eventCount("application.connected"), 1u);
  EXPECT_EQ(eventCount("application.disconnected"), 0u);
  // The ready check ran only for the first connect, not again for the switch.
  EXPECT_EQ(debugTexts("VERIFY"), std::vector<std::string>{"start"});
  // The whole run counts one connection, from the first tap.
  EXPECT_EQ(StatsService::instance().aggregate(StatsPeriod::all).connections, sessions + 1);
}

// A monitor switch restarts the runtime and its adapter, whose totals then
// start again near 0 inside the same session: the session's totals go on
// from what the earlier node carried.
TEST_F(ControllerTest, TrafficTotalsCarryAcrossAMonitorSwitch) {
  const auto stats = [] { return StatsService::instance().aggregate(StatsPeriod::all); };
  const int64_t bytesBefore = stats().totalBytes;
  connectByTap();
  // Waits until the shown download equals the given total.
  const auto statusShows = [&](int64_t download) {
    return waitFor([&] { return controller->status().download == download; });
  };
  sendStatus("CONNECTED", 5000, 700);
  ASSERT_TRUE(statusShows(5000));
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  ASSERT_TRUE(*switching->value);
  sendStatus("CONNECTED", 10, 10);
  // The backup's totals start again from zero, so the screen now shows 10.
  ASSERT_TRUE(statusShows(10));
  sendStatus("CONNECTED", 0, 0);  // a read that failed
  ASSERT_TRUE(statusShows(0));
  sendStatus("CONNECTED", 300, 100);
  ASSERT_TRUE(statusShows(300));
  step(milliseconds(1000));
  disconnectByTap();

  ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == 1; }));
  const Json down = events("application.disconnected").at(0);
  // 5000 from the first node plus the backup's latest 300 gives 5300, and 700 plus 100 gives 800.
  // The 10 and the failed 0 read are replaced by later reads and add nothing.
  EXPECT_EQ(down["bytesIn"], 5300);
  EXPECT_EQ(down["bytesOut"], 800);
  // 5300 in plus 800 out gives 6100 added to the total.
  EXPECT_EQ(stats().totalBytes, bytesBefore + 6100);

  // The next session counts from nothing.
  connectByTap();
  sendStatus("CONNECTED", 40, 2);
  ASSERT_TRUE(statusShows(40));
  step(milliseconds(1000));
  disconnectByTap();
  ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == 2; }));
  EXPECT_EQ(events("application.disconnected").at(1)["bytesIn"], 40);
  // The second session adds only its own 40 plus 2, which is 42.
  EXPECT_EQ(stats().totalBytes, bytesBefore + 6100 + 42);
}

TEST_F(ControllerTest, ASwitchThatNeverReconnectsCountsAsADisconnect) {
  struct Case {
    std::string name;
    bool startFails;
  };
  // Either the backup's start fails, or it starts but never reports CONNECTED until the watchdog
  // fires.
  for (const Case& c : {Case{"failed start", true}, Case{"watchdog", false}}) {
    SCOPED_TRACE(c.name);
    connectByTap();
    const size_t connects = eventCount("application.connected");
    const size_t disconnects = eventCount("application.disconnected");
    if (c.startFails) startError = EngineError{"runtime_exited", "xray stopped", {}};
    auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
    ASSERT_TRUE(stepUntil([&] { return switching->done; }));
    EXPECT_EQ(*switching->value, !c.startFails);
    if (!c.startFails) {
      // Keeps the new node from ever reporting CONNECTED, so only the watchdog can end the switch.
      engineState = "DISCONNECTED";  // the new node never comes up
      // Moves virtual time past the switch watchdog.
      step(TunnelSession::kSwitchWatchdog, milliseconds(500));
      EXPECT_TRUE(hasLine("[MAIN] server switch watchdog: clearing stuck _winReplacing (new server never reported "
                          "CONNECTED)"));
    } else {
      EXPECT_TRUE(hasLine("[MAIN] Windows server switch failed: PlatformException(runtime_exited, xray stopped)"));
    }
    ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == disconnects + 1; }));
    EXPECT_FALSE(controller->checks()->pingMs().has_value());
    // Equal counts mean the failed switch closed the session it inherited.
    EXPECT_EQ(StatsService::instance().aggregate(StatsPeriod::all).disconnections,
              StatsService::instance().aggregate(StatsPeriod::all).connections);
    // The next "CONNECTED" is a connect again.
    startError.reset();
    engineState = "CONNECTED";
    // Restores a working engine and sends CONNECTED, which must count as a new connect.
    sendStatus("CONNECTED");
    ASSERT_TRUE(waitFor([&] { return eventCount("application.connected") == connects + 1; }));
    pump(100);
    // The new connect adds no further disconnect event.
    EXPECT_EQ(eventCount("application.disconnected"), disconnects + 1);
    // Closes this case's session before the next case connects.
    disconnectByTap();
  }
}

TEST_F(ControllerTest, ADisconnectDuringAHeldSwitchStopWinsOverTheSwitch) {
  connectByTap();
  // Parks the stop that the switch issues first.
  engine.hold(kEngine, "stopV2Ray");
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 1; }));
  // The tray's "Отключить VPN": the screen's buttons are inert meanwhile.
  auto disconnecting = start(controller->_disconnect());
  // The disconnect's own stop is parked as well, two held at once, before both are released.
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 2; }));
  engine.release(kEngine, "stopV2Ray");
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  // The switch reports failure, because the disconnect overtook it.
  EXPECT_FALSE(*switching->value);
  ASSERT_TRUE(finish(disconnecting));
  pump(100);
  // Only the first connect's start exists. The switch never started the backup node.
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_FALSE(controller->connected());
  EXPECT_FALSE(controller->tunnelMonitor());
}

// The tray's "Отключить VPN" after the switch started the new node, before
// its first "CONNECTED": the session ends there, and the next "CONNECTED" is
// a connect of its own.
TEST_F(ControllerTest, ADisconnectWhileASwitchAwaitsItsNodeEndsTheSessionAndTheNextConnectCounts) {
  const auto stats = [] { return StatsService::instance().aggregate(StatsPeriod::all); };
  connectByTap();
  const size_t connects = eventCount("application.connected");
  const size_t disconnects = eventCount("application.disconnected");
  const int64_t sessions = stats().connections;
  const int64_t ended = stats().disconnections;
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  // The backup was started, and the controller is still replacing until that node reports
  // CONNECTED.
  ASSERT_TRUE(*switching->value);
  pump(100);
  ASSERT_TRUE(controller->replacing());

  run(controller->_disconnect());
  ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == disconnects + 1; }));
  // The disconnect ends the session while it waits on the new node, counting one disconnection.
  EXPECT_EQ(stats().disconnections, ended + 1);
  EXPECT_FALSE(controller->replacing());
  EXPECT_FALSE(controller->busy());
  EXPECT_FALSE(controller->checks()->pingMs().has_value());

  connectByTap();
  ASSERT_TRUE(waitFor([&] { return eventCount("application.connected") == connects + 1; }));
  EXPECT_EQ(stats().connections, sessions + 1);
  // The fresh connect runs the ready check again, unlike a switch.
  EXPECT_EQ(debugTexts("VERIFY"), (std::vector<std::string>{"start", "start"})) << "the ready check runs again";
  pump(100);
  EXPECT_EQ(eventCount("application.disconnected"), disconnects + 1);
}

// The monitor's fail-over in virtual time: the inside probe finds nothing
// in this namespace, the outside checks and every backup answer, and the
// first backup's runtime dies at its start. A replacement is one session
// until the monitor has none to offer, and then ends it as the rate limit
// does.
TEST_F(ControllerTest, AFailOverWhoseFirstBackupFailsGoesOnAsOneSession) {
  struct Case {
    const char* name;
    std::vector<std::string> refused;
    bool replaced;
  };
  // refused lists the configs whose runtime dies at its start. In the first case only b1 fails, so
  // b2 takes over. In the second every node fails, so the monitor gives up.
  const Case cases[] = {
      {"second backup comes up", {nodeConfig("b1.example", 443)}, true},
      {"no node comes up",
       {nodeConfig("b1.example", 443), nodeConfig("b2.example", 443), nodeConfig("auto.example", 443)},
       false},
  };
  const auto stats = [] { return StatsService::instance().aggregate(StatsPeriod::all); };
  // The outside check always answers true, so the monitor blames the node and tries backups.
  engine.succeed(kEngine, "checkOutsideTunnel", uie::EncodableValue(true));
  backend.setDefault("POST", "/v1/connection/auto", {200, nodesReply({"auto.example", "b1.example", "b2.example"})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the refused configs, console lines and backend record left by the previous case.
    refusedConfigs.clear();
    ConsoleLines::lines().clear();
    backend.clearRecord();
    connectByTap();
    sendStatus("CONNECTED", 5000, 700);
    const int64_t sessions = stats().connections;
    const int64_t ended = stats().disconnections;
    ASSERT_TRUE(waitFor([&] { return eventCount("application.connected") == 1; }));
    // Waits until the checks have measured a ping, so the monitor is running before nodes start
    // failing.
    ASSERT_TRUE(stepUntil([&] { return controller->checks()->pingMs().has_value(); }));
    // Kept to check that a replacement keeps the same monitor and that giving up stops it.
    const auto monitor = controller->tunnelMonitor();
    refusedConfigs = c.refused;

    // Time stands still once the second backup starts: its 25 s watchdog
    // must not run out while the monitor refetches the node list.
    const std::string second = nodeConfig("b2.example", 443);
    const std::string gaveUp = "[WTM] giving up (reason=no_reachable_server)";
    // Steps in 100 ms slices for up to 120 s, until b2 is the latest start or the give-up line
    // appears.
    ASSERT_TRUE(stepUntil([&] { return (!starts.empty() && starts.back() == second) || hasLine(gaveUp); },
                          seconds(120), milliseconds(100)));
    if (c.replaced) {
      ASSERT_TRUE(waitFor([&] { return hasLine("[WTM] SERVER_REPLACE done: backupAttempt=2"); }));
    } else {
      ASSERT_TRUE(stepUntil([&] { return hasLine(gaveUp); }, seconds(30), milliseconds(100)));
    }
    // In both cases b1's failed start is logged.
    EXPECT_TRUE(hasLine("[MAIN] Windows server switch failed: PlatformException(runtime_exited, xray stopped)"));
    if (c.replaced) {
      // Between b2's start and its first CONNECTED, the controller is still replacing.
      EXPECT_TRUE(controller->replacing()) << "until the new node reports";
      sendStatus("CONNECTED", 10, 10);
      ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->replacing(); }));
      pump(100);
      EXPECT_EQ(starts.back(), second);
      // The replacement keeps the same monitor object.
      EXPECT_EQ(controller->tunnelMonitor(), monitor);
      EXPECT_TRUE(controller->checks()->pingMs().has_value());
      EXPECT_TRUE(controller->verifying()) << "ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ on the new node";
      // The replacement is not a new session, so neither statistic moves.
      EXPECT_EQ(stats().connections, sessions);
      EXPECT_EQ(stats().disconnections, ended);
      EXPECT_EQ(eventCount("application.connected"), 1u);
      EXPECT_EQ(eventCount("application.disconnected"), 0u);
      disconnectByTap();
    } else {
      // After giving up, the monitor is stopped and cleared, and replacing is off.
      ASSERT_TRUE(waitFor([&] { return !controller->replacing() && !controller->tunnelMonitor(); }));
      EXPECT_TRUE(monitor->stopped());
      EXPECT_FALSE(controller->connected());
      EXPECT_FALSE(controller->checks()->pingMs().has_value());
      EXPECT_EQ(stats().disconnections, ended + 1);
      ASSERT_TRUE(waitFor([&] { return eventCount("application.tunnel.disconnected") == 1; }));
      const Json tunnelDown = events("application.tunnel.disconnected").at(0);
      EXPECT_EQ(tunnelDown["reason"], "no_reachable_server");
      // The tunnel event reports 5000 and 700, the session's totals, even though the stopped node
      // reports zeros.
      EXPECT_EQ(tunnelDown["bytesIn"], 5000) << "the session's totals, not the stopped node's zeros";
      EXPECT_EQ(tunnelDown["bytesOut"], 700);
      // The user may be elsewhere, the window in the tray: the tunnel is
      // down and the sheet says so.
      EXPECT_EQ(surfaces->opened(), std::vector<std::string>{"connectionError"});
      // Nothing brings a node up again without a tap.
      const size_t tried = starts.size();
      // 120 s in 250 ms steps without a new start. stepUntil reporting false is the expected
      // result here.
      EXPECT_FALSE(stepUntil([&] { return starts.size() > tried; }, seconds(120), milliseconds(250)));
    }
    ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == 1; }));
    pump(100);
    const std::vector<Json> down = events("application.disconnected");
    ASSERT_EQ(down.size(), 1u);
    // A duration over 40000, the time since the first connect, not since the replacement.
    EXPECT_GT(down[0]["duration"].get<int64_t>(), 40000) << "the whole session";
    // Equal counts mean the session opened and closed exactly once in both cases.
    EXPECT_EQ(stats().connections, stats().disconnections);
    // Waits out the cooldown so the next case's tap is taken.
    step(ConnectionController::kToggleCooldown);
  }
}

// The runtime died: the engine reports "DISCONNECTED" without a stop.
TEST_F(ControllerTest, TheRuntimesOwnEndStopsItsMonitorAndNothingStartsWithoutATap) {
  engine.succeed(kEngine, "checkOutsideTunnel", uie::EncodableValue(true));
  connectByTap();
  sendStatus("CONNECTED", 5000, 700);
  pump();
  const auto monitor = controller->tunnelMonitor();
  ASSERT_TRUE(monitor);
  // The engine goes DISCONNECTED with no stop called, as the zero stop count below confirms.
  engineState = "DISCONNECTED";
  sendStatus("DISCONNECTED");
  ASSERT_TRUE(waitFor([&] { return !controller->connected(); }));
  // The monitor has stopped, not just been detached from the controller.
  EXPECT_TRUE(monitor->stopped());
  EXPECT_FALSE(controller->tunnelMonitor());
  EXPECT_TRUE(hasLine("[MAIN] tunnel ended without a stop (reason=runtime_exited)"));

  // Long enough for a monitor to have diagnosed and replaced the node.
  EXPECT_FALSE(stepUntil([&] { return starts.size() > 1; }, seconds(120), milliseconds(250)));
  // No health check ran after the end, so the monitor stopped before it could diagnose anything.
  EXPECT_TRUE(ConsoleLines::startingWith("[WTM] health-check: ").empty());
  EXPECT_EQ(callsOf("stopV2Ray"), 0u);

  ASSERT_TRUE(waitFor([&] { return eventCount("application.tunnel.disconnected") == 1; }));
  const Json tunnelDown = events("application.tunnel.disconnected").at(0);
  EXPECT_EQ(tunnelDown["reason"], "runtime_exited");
  // The tunnel event carries the session's 5000 and 700.
  EXPECT_EQ(tunnelDown["bytesIn"], 5000);
  EXPECT_EQ(tunnelDown["bytesOut"], 700);
  EXPECT_EQ(eventCount("application.disconnected"), 1u);
}

// The runtime ended right after the engine answered its start, before the
// screen saw "CONNECTED": its monitor ends with it, and no node comes up
// again without a tap.
TEST_F(ControllerTest, ARuntimeThatEndsBeforeItsFirstConnectedTakesItsMonitorWithIt) {
  engine.succeed(kEngine, "checkOutsideTunnel", uie::EncodableValue(true));
  // Makes the fixture's runtime die right after the engine answers the start.
  runtimeDiesAtStart = true;
  controller->_onConnectTapped();
  ASSERT_TRUE(stepUntil([&] { return !starts.empty(); }));
  ASSERT_TRUE(waitFor([&] { return !controller->connecting(); }));
  EXPECT_FALSE(controller->tunnelMonitor());
  EXPECT_TRUE(hasLine("[MAIN] tunnel ended without a stop (reason=runtime_exited)"));
  // Long enough for a monitor to have diagnosed and replaced the node.
  EXPECT_FALSE(stepUntil([&] { return starts.size() > 1; }, seconds(120), milliseconds(250)));
  EXPECT_TRUE(ConsoleLines::startingWith("[WTM] health-check: ").empty());
  ASSERT_TRUE(waitFor([&] { return eventCount("application.tunnel.disconnected") == 1; }));
  const Json tunnelDown = events("application.tunnel.disconnected").at(0);
  EXPECT_EQ(tunnelDown["reason"], "runtime_exited");
  // The runtime died before any status, so the tunnel event carries 0.
  EXPECT_EQ(tunnelDown["bytesIn"], 0);
  // No session opened, so neither connect nor disconnect is sent. Only the tunnel's end is
  // reported.
  EXPECT_EQ(eventCount("application.connected"), 0u);
  EXPECT_EQ(eventCount("application.disconnected"), 0u);
  EXPECT_FALSE(controller->connected());
}

// The monitor may replace a node that never reported "CONNECTED" (it came
// up slowly and failed its checks): the new node's "CONNECTED" is the
// session's start, and its end has one start to match.
TEST_F(ControllerTest, AReplacementOfANodeThatNeverCameUpOpensTheSessionWithTheNewNode) {
  const auto stats = [] { return StatsService::instance().aggregate(StatsPeriod::all); };
  const int64_t connectionsBefore = stats().connections;
  bool slowNode = true;
  // While slowNode is set, a CONNECTED engine reads as CONNECTING, so the first node never reports
  // CONNECTED.
  engine.on(kEngine, "getConnectionState", [&](const uie::EncodableValue&, uie::MethodResult& result) {
    result.Success(slowNode && engineState == "CONNECTED" ? std::string("CONNECTING") : engineState);
  });
  controller->_onConnectTapped();
  ASSERT_TRUE(stepUntil([&] { return !starts.empty(); }));
  ASSERT_TRUE(waitFor([&] { return !controller->connecting() && controller->tunnelMonitor(); }));
  ASSERT_EQ(controller->status().state, "CONNECTING");

  // From here the engine reports its real state, so the backup can report CONNECTED.
  slowNode = false;
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  ASSERT_TRUE(*switching->value);
  ASSERT_TRUE(controller->replacing());
  sendStatus("CONNECTED", 30, 10);
  ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->replacing(); }));
  ASSERT_TRUE(waitFor([&] { return eventCount("application.connected") == 1; }));
  // The session's start time comes from the backup's CONNECTED, the first one the session saw.
  EXPECT_TRUE(controller->connectedAt().has_value());
  EXPECT_EQ(stats().connections, connectionsBefore + 1);

  step(ConnectionController::kToggleCooldown);
  disconnectByTap();
  ASSERT_TRUE(waitFor([&] { return eventCount("application.disconnected") == 1; }));
  // The session carried only the backup's 30 bytes in.
  EXPECT_EQ(events("application.disconnected").at(0)["bytesIn"], 30);
  EXPECT_EQ(eventCount("application.connected"), 1u);
}

// However the tunnel ends, its "application.tunnel.disconnected" carries
// what the session carried, as "application.disconnected" does; between two
// nodes the engine's own totals are the stopped node's zeros.
TEST_F(ControllerTest, TheTunnelsEndCarriesTheSessionsBytesOnEveryRoad) {
  // Leaves the controller replacing, between the old node's stop and the new node's CONNECTED. Its
  // ASSERTs only leave the lambda.
  const auto betweenNodes = [&] {
    auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
    ASSERT_TRUE(stepUntil([&] { return switching->done; }));
    ASSERT_TRUE(controller->replacing());
  };
  struct Case {
    const char* road;
    std::function<void()> end;
    const char* reason;
  };
  // Four ways the tunnel ends, each with the reason its tunnel event must name.
  const Case cases[] = {
      {"disconnect tap", [&] { disconnectByTap(); }, "userInitiated"},
      {"disconnect between two nodes",
       [&] {
         betweenNodes();
         run(controller->_disconnect());
       },
       "userInitiated"},
      {"rate-limit give-up between two nodes",
       [&] {
         betweenNodes();
         run(controller->_onWindowsTunnelTeardown("reconnect_rate_limited"));
       },
       "reconnect_rate_limited"},
      {"the runtime's own end",
       [&] {
         engineState = "DISCONNECTED";
         sendStatus("DISCONNECTED");
       },
       "runtime_exited"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    // Clears the backend's record so each case's requests are counted on their own.
    backend.clearRecord();
    connectByTap();
    sendStatus("CONNECTED", 5000, 700);
    // The session's 5000 must be seen before it ends, or the totals checked below could still be
    // zero.
    ASSERT_TRUE(waitFor([&] { return controller->status().download == 5000; }));
    c.end();
    ASSERT_TRUE(waitFor([&] {
      return eventCount("application.tunnel.disconnected") == 1 && eventCount("application.disconnected") == 1;
    }));
    EXPECT_FALSE(controller->tunnelMonitor());
    const Json tunnelDown = events("application.tunnel.disconnected").at(0);
    EXPECT_EQ(tunnelDown["reason"], c.reason);
    // Both end events must carry the session's 5000 and 700.
    for (const Json& down : {tunnelDown, events("application.disconnected").at(0)}) {
      EXPECT_EQ(down["bytesIn"], 5000);
      EXPECT_EQ(down["bytesOut"], 700);
    }
    // Waits out the cooldown so the next case's connect tap is taken.
    step(ConnectionController::kToggleCooldown);
  }
}

TEST_F(ControllerTest, ATeardownOverridesAConnectThatResumesLater) {
  connectByTap();
  // A reconnect is under way when the monitor gives the tunnel up.
  backend.script("POST", "/v1/connection/auto", {200, nodesReply({"late.example"}), "application/json",
                                                 milliseconds(0), true});
  // The first session ends, and a fresh connect begins whose node list request stays parked.
  disconnectByTap();
  auto connecting = start(controller->_connect());
  // The second request is this connect's, now parked inside the fetch.
  ASSERT_TRUE(waitFor([&] { return backend.count("POST", "/v1/connection/auto") == 2; }));
  // The teardown arrives while the connect is parked. It opens the sheet and clears connecting at
  // once.
  run(controller->_onWindowsTunnelTeardown("reconnect_rate_limited"));
  EXPECT_TRUE(hasLine("[MAIN] Windows tunnel teardown (reason=reconnect_rate_limited)"));
  EXPECT_EQ(surfaces->opened(), std::vector<std::string>{"connectionError"});
  EXPECT_FALSE(controller->connecting());
  // Lets the parked reply through, so the connect resumes after the teardown.
  backend.release();
  ASSERT_TRUE(finish(connecting));
  pump(100);
  // The resumed connect starts nothing and opens no second sheet: only the first start and the one
  // sheet remain.
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_FALSE(controller->tunnelMonitor());
  EXPECT_EQ(surfaces->opened(), std::vector<std::string>{"connectionError"});
}

TEST_F(ControllerTest, TheControllerOutlivesItsViewWhileItRuns) {
  connectByTap();
  std::weak_ptr<ConnectionController> weak = controller;
  // Dropping the surfaces unmounts the controller from its view.
  surfaces.reset();
  EXPECT_FALSE(controller->mounted());
  engine.hold(kEngine, "stopV2Ray");
  // Spawns the disconnect and drops the test's own reference while its stop is parked.
  spawn(controller->_disconnect(), "test");
  controller.reset();
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 1; }));
  // The parked disconnect still holds the controller alive.
  EXPECT_FALSE(weak.expired());
  engine.release(kEngine, "stopV2Ray");
  // Gone once its last operations have run out (the ready check's next step).
  ASSERT_TRUE(stepUntil([&] { return weak.expired(); }));
  // The tunnel's end is still reported after the controller is gone.
  ASSERT_TRUE(waitFor([&] { return eventCount("application.tunnel.disconnected") == 1; }));
}

}  // namespace
}  // namespace qel::testing
