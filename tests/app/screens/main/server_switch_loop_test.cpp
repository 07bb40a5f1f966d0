// A new server choice applied to the tunnel: when it switches, the cycles,
// their time limits, and what a held connect leaves behind.
#include "app/services/probe/availability_cache.h"
#include "controller_fixture.h"

namespace qel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Fixture over the controller test harness; loop() reaches the controller's own ServerSwitchLoop,
// so each pick goes through the same loop the controller's taps and monitor see.
class SwitchLoopTest : public ControllerTest {
 protected:
  ServerSwitchLoop& loop() { return *controller->switchLoop(); }
  // Each call builds a new selection object with the same content, which the availability-cache
  // test relies on to tell a fresh object from a repeated one.
  ServerSelectionRef germany() { return ServerSelection::region("Германия", "de", "Berlin"); }

  // The "SWITCH" entries as "event detail-extra".
  std::vector<std::string> switchEvents() {
    std::vector<std::string> out;
    // For "SWITCH" entries the url field carries the event text and res carries the state snapshot
    // taken when it was logged.
    for (const auto& entry : debugLog("SWITCH")) out.push_back(entry.url);
    return out;
  }
  // Steps virtual time until the loop reports it stopped; false means stepUntil's limit passed
  // with the loop still running.
  bool loopDone() { return stepUntil([&] { return !loop().loopRunning(); }); }
};

TEST_F(SwitchLoopTest, APickWhileDisconnectedOnlyChangesTheSelection) {
  // A disconnected pick yields exactly one entry, and its snapshot shows willSwitch=false, so no
  // cycle and no start follow.
  loop().selectServer(germany());
  ASSERT_TRUE(waitFor([&] { return !debugLog("SWITCH").empty(); }));
  const auto entries = debugLog("SWITCH");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, "selectionChanged target=Германия");
  EXPECT_EQ(entries[0].res.value_or(""),
            "sornState=DISCONNECTED connecting=false disconnecting=false loopRunning=false pending=false "
            "willSwitch=false");
  EXPECT_EQ(loop().selectionLabel(), "Германия");
  EXPECT_TRUE(starts.empty());
}

TEST_F(SwitchLoopTest, APickWhileConnectedRunsOneCycleWithTheNewChoice) {
  // The pick over a connected tunnel logs selectionChanged, requested, cycle and cycleDone, tears
  // down with one stopV2Ray, posts a manual connection carrying the city and starts the region
  // node.
  connectByTap();
  loop().selectServer(germany());
  ASSERT_TRUE(waitFor([&] { return loop().loopRunning(); }));
  EXPECT_TRUE(loop().switching());
  EXPECT_TRUE(controller->busy());
  ASSERT_TRUE(loopDone());
  EXPECT_EQ(switchEvents(), (std::vector<std::string>{"selectionChanged target=Германия", "requested target=Германия",
                                                      "cycle target=Германия", "cycleDone target=Германия"}));
  // The third entry is the cycle's, and its snapshot records the teardown it needed because the
  // tunnel was up.
  EXPECT_NE(debugLog("SWITCH")[2].res.value_or("").find("needTeardown=true"), std::string::npos);
  EXPECT_EQ(callsOf("stopV2Ray"), 1u);
  EXPECT_EQ(starts.back(), nodeConfig("region.example", 443));
  const Json manual = Json::parse(backend.requestsTo("POST", "/v1/connection/manual").at(0).body);
  EXPECT_NE(manual.dump().find("Berlin"), std::string::npos) << manual.dump();
  EXPECT_FALSE(loop().switching());
  EXPECT_TRUE(controller->connected());
}

TEST_F(SwitchLoopTest, APickDuringACycleGivesExactlyOneMoreCycleWithTheLastChoice) {
  connectByTap();
  // Holding the stop keeps the first cycle open, so both later picks land while it runs.
  engine.hold(kEngine, "stopV2Ray");
  loop().selectServer(germany());
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 1; }));
  loop().selectServer(ServerSelection::region("Франция", "fr", "Paris"));
  loop().selectServer(ServerSelection::region("Финляндия", "fi", std::nullopt));
  // Releasing only once the later picks are logged makes sure they arrived during the held cycle
  // rather than after it.
  ASSERT_TRUE(waitFor([&] { return debugLog("SWITCH").size() >= 6; }));
  engine.release(kEngine, "stopV2Ray");
  ASSERT_TRUE(loopDone());
  std::vector<std::string> cycles;
  for (const auto& text : switchEvents())
    if (text.rfind("cycle ", 0) == 0) cycles.push_back(text);
  // France never gets a cycle: picks made during a cycle collapse into one further cycle with the
  // last choice only.
  EXPECT_EQ(cycles, (std::vector<std::string>{"cycle target=Германия", "cycle target=Финляндия"}));
  const auto manual = backend.requestsTo("POST", "/v1/connection/manual");
  ASSERT_FALSE(manual.empty());
  EXPECT_NE(manual.back().body.find("\"fi\""), std::string::npos) << manual.back().body;
}

// Between the monitor's stop of the old node and the new one's start the
// engine is disconnected, yet a tunnel runs: the pick switches it.
TEST_F(SwitchLoopTest, ARegionPickedDuringAMonitorSwitchIsTheOneConnected) {
  connectByTap();
  engine.hold(kEngine, "startV2Ray");
  // The monitor's switch runs as a coroutine; with its start held the engine reports DISCONNECTED
  // while the controller is still replacing, the gap this test targets.
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
  ASSERT_TRUE(controller->replacing());
  ASSERT_EQ(controller->status().state, "DISCONNECTED");
  loop().selectServer(germany());
  // A second held start means the pick's own cycle issued its start while the monitor's start was
  // still held.
  ASSERT_TRUE(stepUntil([&] { return engine.heldCount(kEngine, "startV2Ray") == 2; }));
  EXPECT_EQ(switchEvents().at(0), "selectionChanged target=Германия");
  EXPECT_NE(debugLog("SWITCH").at(0).res.value_or("").find("willSwitch=true"), std::string::npos);
  EXPECT_TRUE(loop().switching());
  engine.release(kEngine, "startV2Ray");
  ASSERT_TRUE(loopDone());
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  // The monitor's switch reports false, and only one manual request and the region start follow,
  // so the pick wins over the backup node.
  EXPECT_FALSE(*switching->value) << "the pick's disconnect overtook the monitor's switch";
  EXPECT_EQ(backend.count("POST", "/v1/connection/manual"), 1u);
  EXPECT_EQ(starts.back(), nodeConfig("region.example", 443));
  ASSERT_TRUE(waitFor([&] { return controller->connected(); }));
  EXPECT_FALSE(controller->replacing());
  EXPECT_EQ(loop().selectionLabel(), "Германия");
}

TEST_F(SwitchLoopTest, AHangingDisconnectIsGivenUpAfterFifteenSeconds) {
  connectByTap();
  engine.hold(kEngine, "stopV2Ray");
  loop().selectServer(germany());
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 1; }));
  // At 14.9 s with the stop still held, only the three opening entries exist and no timeout is
  // logged yet.
  step(milliseconds(14900), milliseconds(500));
  EXPECT_EQ(debugTexts("SWITCH").size(), 3u);
  step(milliseconds(200));
  // Crossing 15 s logs disconnectTimeout and the cycle goes on to start the new node without the
  // stop ever returning.
  ASSERT_TRUE(stepUntil([&] { return starts.size() == 2; }));
  EXPECT_EQ(switchEvents()[3], "disconnectTimeout target=Германия");
  EXPECT_EQ(starts.back(), nodeConfig("region.example", 443));
  ASSERT_TRUE(loopDone());
  EXPECT_FALSE(controller->disconnecting());
  // The stop is released only after the loop ended, so its late return must not disturb the
  // finished cycle.
  engine.release(kEngine, "stopV2Ray");
}

TEST_F(SwitchLoopTest, AHangingConnectIsGivenUpAfterThirtyFiveSeconds) {
  connectByTap();
  engine.hold(kEngine, "startV2Ray");
  loop().selectServer(germany());
  ASSERT_TRUE(waitFor([&] { return callsOf("stopV2Ray") == 1; }));
  // The clock is read once the stop has run, so the step below lands 34 s after it, just short of
  // the connect limit.
  const TimePoint started = clock.now();
  ASSERT_TRUE(stepUntil([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
  step(seconds(34) - std::chrono::duration_cast<milliseconds>(clock.now() - started), milliseconds(500));
  EXPECT_TRUE(loop().loopRunning());
  EXPECT_TRUE(controller->connecting());
  // Two more seconds pass 35 s, after which the loop logs connectTimeout and then cycleDone.
  step(seconds(2), milliseconds(500));
  ASSERT_TRUE(loopDone());
  const auto events = switchEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "connectTimeout target=Германия");
  EXPECT_EQ(events.back(), "cycleDone target=Германия");
  // The end of the loop clears the flag of the connect it gave up on.
  EXPECT_FALSE(controller->connecting());
  engine.release(kEngine, "startV2Ray");
}

// The loop gave up on a connect whose start hangs; a tap connects again
// and the abandoned start then succeeds: the tap's connect finds the tunnel
// up and ends without a second start, and no sheet reports a failure.
TEST_F(SwitchLoopTest, ATapAfterAnAbandonedConnectStartsNothingOnceThatConnectBringsTheTunnelUp) {
  engine.hold(kEngine, "startV2Ray");
  // The first tap's start is held; the pick's cycle stops it, and the cycle's own start is then
  // held in turn.
  controller->_onConnectTapped();
  ASSERT_TRUE(stepUntil([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
  loop().selectServer(germany());
  // The cycle's stop ends the held start; the cycle's own start hangs.
  ASSERT_TRUE(waitFor([&] { return callsOf("stopV2Ray") == 1; }));
  engine.release(kEngine, "startV2Ray");
  engine.hold(kEngine, "startV2Ray");
  ASSERT_TRUE(stepUntil([&] { return engine.heldCount(kEngine, "startV2Ray") == 1; }));
  // Up to 50 s of virtual time lets the loop give up on its hanging start through the connect
  // timeout.
  ASSERT_TRUE(stepUntil([&] { return !loop().loopRunning(); }, seconds(50), milliseconds(500)));
  ASSERT_FALSE(controller->connecting());
  // Waiting out the toggle cooldown keeps the next tap from being dropped.
  step(ConnectionController::kToggleCooldown);

  controller->_onConnectTapped();
  ASSERT_TRUE(waitFor([&] { return debugTexts("WIN_CONNECT").size() == 8; }));  // the tap's "backups host="
  // Releasing the cycle's abandoned start now brings the tunnel up while the tap's connect is in
  // flight.
  engine.release(kEngine, "startV2Ray");
  ASSERT_TRUE(waitFor([&] { return controller->connected(); }));
  ASSERT_TRUE(stepUntil([&] { return !controller->connecting(); }));
  // Past the tap's settle wait, where a second start would have gone out.
  step(seconds(4));
  // Two starts in all: the first tap's and the abandoned cycle's; the tap itself started nothing.
  EXPECT_EQ(callsOf("startV2Ray"), 2u);
  EXPECT_FALSE(hasLine("[MAIN] Native connect failed: already_running stopV2Ray must be called before another "
                       "startV2Ray."));
  EXPECT_TRUE(surfaces->opened().empty());
  EXPECT_TRUE(controller->connected());
  ASSERT_TRUE(controller->tunnelMonitor());
  // The monitor's first backup is the region node, the one the abandoned start brought up.
  EXPECT_EQ(controller->tunnelMonitor()->backups().front().nodeId, "node-region.example");
}

TEST_F(SwitchLoopTest, ARegionPickedDuringAHeldConnectIsTheOneThatStarts) {
  // The auto-connect reply is held, so the tap's connect waits on the backend while the pick
  // arrives.
  backend.script("POST", "/v1/connection/auto",
                 {200, nodesReply({"auto.example"}), "application/json", milliseconds(0), true});
  controller->_onConnectTapped();
  ASSERT_TRUE(waitFor([&] { return backend.count("POST", "/v1/connection/auto") == 1; }));
  loop().selectServer(germany());
  // The region node starts while the auto reply is still held.
  ASSERT_TRUE(stepUntil([&] { return starts.size() == 1; }));
  ASSERT_TRUE(loopDone());
  backend.release();
  // Long enough for the resumed connect to pass its settle wait.
  step(std::chrono::seconds(2));
  EXPECT_FALSE(controller->connecting());
  // After the held reply is released, the resumed connect adds no start of its own: the region
  // start is the only one.
  EXPECT_EQ(starts, std::vector<std::string>{nodeConfig("region.example", 443)});
  ASSERT_TRUE(controller->tunnelMonitor());
  EXPECT_EQ(controller->tunnelMonitor()->backups().front().nodeId, "node-region.example");
}

TEST_F(SwitchLoopTest, TapsAreDroppedWhileTheLoopRuns) {
  connectByTap();
  engine.hold(kEngine, "stopV2Ray");
  loop().selectServer(germany());
  ASSERT_TRUE(waitFor([&] { return engine.heldCount(kEngine, "stopV2Ray") == 1; }));
  // Both taps arrive while the cycle's stop is held; they leave the held count at one and set no
  // toggle cooldown, so they are dropped.
  controller->_onDisconnectTapped();
  controller->_onConnectTapped();
  pump(100);
  EXPECT_EQ(engine.heldCount(kEngine, "stopV2Ray"), 1u);
  EXPECT_FALSE(controller->toggleCooldown());
  engine.release(kEngine, "stopV2Ray");
  ASSERT_TRUE(loopDone());
}

TEST_F(SwitchLoopTest, TheAvailabilityCacheGoesOnlyWithAnotherSelectionObject) {
  AvailabilityCache cache(Preferences::instance(), probeTargets);
  const auto stored = [&] { return Preferences::instance().contains(AvailabilityCache::kKey); };
  // Writing an empty list stores the key, so stored() shows whether the next pick removed it.
  cache.write({});
  loop().selectServer(ServerSelection::automatic());
  // The automatic pick leaves the stored cache in place.
  EXPECT_TRUE(stored());
  const ServerSelectionRef region = germany();
  loop().selectServer(region);
  // A region pick removes it.
  EXPECT_FALSE(stored());
  cache.write({});
  loop().selectServer(germany());
  // Another germany() object, equal in content, removes it again, so each new region object counts
  // as a change.
  EXPECT_FALSE(stored());
  // Three selectionChanged entries confirm that all three picks were taken in before the automatic
  // switch.
  ASSERT_TRUE(waitFor([&] { return debugLog("SWITCH").size() == 3; }));  // three "selectionChanged"
  cache.write({});
  loop().useAutomaticServer();
  EXPECT_TRUE(stored());
  EXPECT_TRUE(loop().selectionIsAuto());
  ASSERT_TRUE(loopDone());
  // The automatic server's own switch connects even from a stopped tunnel.
  EXPECT_EQ(starts, std::vector<std::string>{nodeConfig("auto.example", 443)});
}

}  // namespace
}  // namespace qel::testing
