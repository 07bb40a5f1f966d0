// The connection controller over the real messenger to a scripted engine,
// the loopback backend and virtual time, inside a private network namespace
// (the tunnel monitor's and the ready check's probe addresses live there).
#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/screens/main/connection_controller.h"
#include "app/screens/main/failure_surfaces.h"
#include "app/screens/main/server_switch_loop.h"
#include "app/screens/main/subscription_state.h"
#include "app/screens/main/tunnel_checks.h"
#include "app/services/api/api_test_support.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/stats/stats_service.h"
#include "support/console_capture/console_capture.h"
#include "support/netns/netns.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {

// The application's side of the engine's channel, telling the test the
// moment the application asks for a start: the call reaches the engine a
// turn of the event loop later, when a stop asked meanwhile may already be
// on its way behind it.
class WatchedV2ray : public MethodChannelVantleV2ray {
 public:
  WatchedV2ray(const uie::BinaryMessenger& messenger, std::function<void()>& startAsked)
      : MethodChannelVantleV2ray(messenger), startAsked_(startAsked) {}
  QCoro::Task<void> startV2Ray(std::string config, std::string remark) override {
    if (startAsked_) startAsked_();
    return MethodChannelVantleV2ray::startV2Ray(std::move(config), std::move(remark));
  }

 private:
  std::function<void()>& startAsked_;
};

constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;

// A node config whose first proxy outbound names host:port.
inline std::string nodeConfig(const std::string& host, int port) {
  return R"({"outbounds":[{"protocol":"freedom"},{"protocol":"vless","settings":{"vnext":[{"address":")" +
         host + R"(","port":)" + std::to_string(port) + R"(}]}}]})";
}

// A connection reply with one node per host.
inline std::string nodesReply(const std::vector<std::string>& hosts) {
  Json details = Json::array();
  for (const std::string& host : hosts)
    details.push_back({{"vless", nodeConfig(host, 443)}, {"node", {{"node_id", "node-" + host}}}});
  return Json{{"result", {{"details", details}}}}.dump();
}

// Records what the controller opens, with the state shown at that moment.
class RecordingSurfaces : public FailureSurfaces {
 public:
  std::function<std::string()> stateNow;
  std::vector<std::string> calls;
  std::vector<std::string> statesSeen;

  void showConnectionError() override { record("connectionError"); }
  void showManualModeError() override { record("manualModeError"); }
  void showServerBlockedScreen() override { record("serverBlocked"); }
  void dismissConnectivityOverlay() override { record("dismissOverlay"); }
  void clearNoInternetEscape() override { record("clearNoInternetEscape"); }
  void replaceWithLogin() override { record("/login"); }

  // The sheets and routes, without the overlay steps of every connect.
  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    for (const auto& call : calls)
      if (call != "dismissOverlay" && call != "clearNoInternetEscape") out.push_back(call);
    return out;
  }

 private:
  void record(const std::string& call) {
    calls.push_back(call);
    statesSeen.push_back(stateNow ? stateNow() : "");
  }
};

class ControllerTest : public ApiTest {
 protected:
  void SetUp() override {
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    startAsAFreshProgram();
    signIn();
    VantleV2rayPlatform::setInstance(std::make_shared<WatchedV2ray>(engine.app(), startAsked));
    scriptEngine();
    backend.setDefault("POST", "/v1/connection/auto", {200, nodesReply({"auto.example"})});
    backend.setDefault("POST", "/v1/connection/manual", {200, nodesReply({"region.example"})});
    ConnectionSetup setup{api(), auth, engine.app()};
    setup.probeTargets = probeTargets;
    setup.probeTimeout = kHangGuard;  // a loopback answer never outlasts it while the clock steps
    controller = ConnectionController::create(std::move(setup));
    std::weak_ptr<ConnectionController> shown = controller;
    surfaces->stateNow = [shown] {
      auto alive = shown.lock();
      return alive ? alive->status().state : std::string();
    };
    controller->attach(surfaces);
    run(controller->initializeTunnel());
    Settle();
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const auto& line : ConsoleLines::lines()) std::cerr << line << "\n";
    }
    // The view goes first; the controller may outlive it for a while.
    if (controller) controller->attach({});
    controller.reset();
    Settle();
    VantleV2rayPlatform::setInstance(nullptr);
  }

  // Each case is a program started on an empty storage root, but the
  // process-wide services were made by the first case and keep what the
  // cases before this one left in them; what a fresh start would not hold
  // goes before the case begins.
  static void startAsAFreshProgram() {
    // The statistics: every case's clock starts at the same moment, so a
    // session an earlier case left open would be ended by this case's first
    // connect and count its bytes here, or not, by where the two connects
    // fell on their clocks.
    StatsService::instance().recordDisconnect();
    // The profile: an earlier case's copy, fetched at the same virtual
    // moment, would be fresh for this case, whose screen would then never
    // ask the backend for its own. The new root holds no stored copy, so
    // the next init loads nothing and refreshes, as at a first start.
    ProfileCacheService::instance().invalidate();
  }

  void scriptEngine() {
    engine.succeed(kEngine, "initializeV2Ray", uie::EncodableValue());
    engine.on(kEngine, "getConnectionState",
              [this](const uie::EncodableValue&, uie::MethodResult& result) { result.Success(engineState); });
    engine.on(kEngine, "requestPermission",
              [this](const uie::EncodableValue&, uie::MethodResult& result) { result.Success(permission); });
    engine.on(kEngine, "isAdapterPresent",
              [this](const uie::EncodableValue&, uie::MethodResult& result) { result.Success(adapterPresent); });
    // As the engine: a start while another runs or a tunnel is up answers
    // "already_running" and changes nothing; a stop ends every start that
    // arrived before it, which then answers "aborted".
    startsArrived.clear();
    engine.onArrival(kEngine, "startV2Ray", [this](const uie::EncodableValue&) {
      if (startArrived) startArrived();
      const bool running = engineState != "DISCONNECTED" || startsRunning > 0;
      startsArrived.push_back({running, stopsArrived});
      if (!running) {
        ++startsRunning;
        engineState = "CONNECTING";
      }
    });
    engine.onArrival(kEngine, "stopV2Ray", [this](const uie::EncodableValue&) {
      ++stopsArrived;
      startsRunning = 0;
    });
    engine.on(kEngine, "startV2Ray", [this](const uie::EncodableValue& arguments, uie::MethodResult& result) {
      const std::string config = *arguments.Find("config")->get_if<std::string>();
      starts.push_back(config);
      remarks.push_back(*arguments.Find("remark")->get_if<std::string>());
      const StartArrival arrival = startsArrived.front();
      startsArrived.pop_front();
      if (arrival.alreadyRunning) {
        result.Error("already_running", "stopV2Ray must be called before another startV2Ray.");
        return;
      }
      if (arrival.stopsBefore != stopsArrived) {
        result.Error("aborted", "tunnel stopped during connect");
        return;
      }
      --startsRunning;
      const bool refused = std::find(refusedConfigs.begin(), refusedConfigs.end(), config) != refusedConfigs.end();
      if (startError || refused) {
        const EngineError error = startError.value_or(EngineError{"runtime_exited", "xray stopped", {}});
        engineState = "DISCONNECTED";
        result.Error(error.code, error.message, error.details);
        return;
      }
      engineState = "CONNECTED";
      result.Success(uie::EncodableValue());
      if (runtimeDiesAtStart) {
        engineState = "DISCONNECTED";
        sendStatus("DISCONNECTED");
      }
    });
    engine.on(kEngine, "stopV2Ray", [this](const uie::EncodableValue&, uie::MethodResult& result) {
      engineState = "DISCONNECTED";
      sendStatus("DISCONNECTED");
      result.Success(uie::EncodableValue());
    });
    engine.on(kEngine, "getConnectedServerDelay", [this](const uie::EncodableValue&, uie::MethodResult& result) {
      delayTimes.push_back(clock.now());
      int64_t ms = 50;
      if (!delays.empty()) {
        ms = delays.front();
        delays.pop_front();
      }
      result.Success(uie::EncodableValue(ms));
    });
  }

  // One status event as the engine sends it.
  void sendStatus(const std::string& state, int64_t downloaded = 0, int64_t uploaded = 0) {
    engine.sendEvent(uie::EncodableList{uie::EncodableValue("00:00:01"), uie::EncodableValue("0"),
                                        uie::EncodableValue("0"), uie::EncodableValue(std::to_string(uploaded)),
                                        uie::EncodableValue(std::to_string(downloaded)),
                                        uie::EncodableValue(state)});
  }

  // Moves virtual time in steps and lets the real parts answer in between.
  void step(std::chrono::milliseconds by, std::chrono::milliseconds each = std::chrono::milliseconds(100)) {
    for (auto moved = std::chrono::milliseconds(0); moved < by; moved += each) {
      clock.advance(std::min(each, by - moved));
      pump();
    }
  }
  // Moves virtual time a millisecond at a time; everything in between is
  // queued on the event loop (channel calls), not waiting on the network.
  void tick(std::chrono::milliseconds by) {
    for (int i = 0; i < by.count(); ++i) {
      clock.advance(std::chrono::milliseconds(1));
      Settle();
    }
  }
  // Turns the event loop for a short real while.
  static void pump(int ms = 20) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  bool waitFor(const std::function<bool()>& done, int ms = kHangGuardMs) { return RunUntil(done, ms); }
  // Lets virtual time run on (`each` per 5 ms of real time) until `done`,
  // for waits that sleep on the scheduler, such as the settle wait, or the
  // monitor's health checks with a coarser `each`.
  bool stepUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = kHangGuard,
                 std::chrono::milliseconds each = std::chrono::milliseconds(10)) {
    const TimePoint until = clock.now() + limit;
    while (!done()) {
      if (clock.now() >= until) return false;
      clock.advance(each);
      pump(5);
    }
    return true;
  }

  // A tap on the connect control through to a connected tunnel.
  void connectByTap() {
    const size_t before = starts.size();
    controller->_onConnectTapped();
    ASSERT_TRUE(stepUntil([&] { return starts.size() > before; }));
    ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->connecting(); }));
    step(ConnectionController::kToggleCooldown);
  }
  void disconnectByTap() {
    controller->_onDisconnectTapped();
    ASSERT_TRUE(waitFor([&] { return !controller->disconnecting() && !controller->connected(); }));
    step(ConnectionController::kToggleCooldown);
  }

  std::vector<Json> events(const std::string& type) {
    Settle();
    std::vector<Json> out;
    for (const auto& request : backend.requestsTo("POST", "/v1/analytics/save")) {
      Json event = Json::parse(request.body)["event"];
      if (event["type"] == type) out.push_back(event["data"]);
    }
    return out;
  }
  size_t eventCount(const std::string& type) { return events(type).size(); }

  std::vector<std::string> debugTexts(const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& entry : debugLog(tag)) out.push_back(entry.url);
    return out;
  }
  bool hasLine(const std::string& line) const {
    const auto& all = ConsoleLines::lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  size_t callsOf(const std::string& method) const { return engine.argumentsOf(method).size(); }

  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  ConsoleLines console;
  ScriptedEngine engine;
  std::vector<ProbeTarget> probeTargets;
  std::shared_ptr<RecordingSurfaces> surfaces = std::make_shared<RecordingSurfaces>();
  std::shared_ptr<ConnectionController> controller;

  std::string engineState = "DISCONNECTED";
  bool permission = true;
  bool adapterPresent = false;
  struct EngineError {
    std::string code;
    std::string message;
    uie::EncodableValue details;
  };
  std::optional<EngineError> startError;
  // Configs whose start fails, as the runtime of a dead node does.
  std::vector<std::string> refusedConfigs;
  // The runtime ends right after the engine answered its start.
  bool runtimeDiesAtStart = false;
  // Runs as each start reaches the engine.
  std::function<void()> startArrived;
  // Runs as the application asks for each start, before it travels.
  std::function<void()> startAsked;
  std::deque<int64_t> delays;
  std::vector<TimePoint> delayTimes;
  std::vector<std::string> starts;
  std::vector<std::string> remarks;
  struct StartArrival {
    bool alreadyRunning;
    int stopsBefore;
  };
  std::deque<StartArrival> startsArrived;
  // Starts under way that no stop has ended yet.
  int startsRunning = 0;
  int stopsArrived = 0;
};

}  // namespace qel::testing
