// Every road of a tunnel's session, tried by random sequences of what a
// user, the engine, the network and the backend can do: the real controller,
// its real tunnel monitor and the main screen's view model, on virtual time,
// over the scripted engine and the loopback backend. After every step the
// session's rules are checked; a failing sequence is shrunk to a short one,
// which then becomes a fixed case of connection_controller_test.
//
// The run's size and seed come from RC_PARAMS (CI fixes both; see the
// README for the long run).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <map>
#include <set>
#include <sstream>

#include "app/screens/main/main_route.h"
#include "controller_fixture.h"

namespace qel::testing {
namespace {

using std::chrono::milliseconds;

const char* const kConnected = "assets/connected.svg";

// The engine's error codes of a start.
const std::vector<std::string> kStartErrors{"runtime_exited", "no_traffic", "wintun_failed",
                                            "libxray_failed", "bad_config", "AUTH_REQUIRED"};

// How the engine answers starts from now on.
enum class StartMode { succeed, fail, hang, dieAtStart };

class ModelRig : public ControllerTest {
 public:
  void SetUp() override {
    // A property's cases are made outside the test suite's own set-up.
    SetUpTestSuite();
    ControllerTest::SetUp();
    if (!controller) return;
    engine.on(kEngine, "checkOutsideTunnel", [this](const uie::EncodableValue&, uie::MethodResult& result) {
      result.Success(uie::EncodableValue(outsideReachable));
    });
    serveNodes();
    startAsked = [this] { licenseStart(); };
    startArrived = [this] { runtimeRestarts(); };
    QObject::connect(controller.get(), &ConnectionController::statusChanged, &statusWatch, [this] { onStatus(); });
    controller->subscription()->start();
    view = mainScreenModel(controller);
    statsAtStart = StatsService::instance().aggregate(StatsPeriod::all);
    bytesSeen = statsAtStart.totalBytes;
    turn();
  }

  // The cases of a property share one process: each ends at rest, with
  // nothing of it left to run on the next case's clock and engine, also a
  // case that failed (its tear-down is not called then).
  void TearDown() override {
    if (controller) rest();
    ControllerTest::TearDown();
  }
  ~ModelRig() override {
    if (controller) TearDown();
  }

  bool ready() const { return controller != nullptr; }
  bool screenShown() const { return view != nullptr; }

  // What the user does ------------------------------------------------------

  // The orb: a held session offers to leave, anything else to connect.
  void tap() {
    if (!screenShown()) return;
    if (controller->connected() || controller->replacing())
      controller->_onDisconnectTapped();
    else
      controller->_onConnectTapped();
    turn();
  }
  void trayDisconnect() {
    if (!screenShown()) return;
    spawn(controller->_disconnect(), "model tray disconnect");
    turn();
  }
  void pickRegion(bool automatic) {
    if (!screenShown()) return;
    controller->switchLoop()->selectServer(automatic ? ServerSelection::automatic()
                                                     : ServerSelection::region("Германия", "de", "Berlin"));
    turn();
  }
  // The sign-out of the menu: the session's end goes out, then the tokens,
  // the screen and the tunnel.
  void signOut() {
    if (!screenShown()) return;
    leaveScreen();
    signedOut = true;
    spawn(signOutSteps(controller, &auth, signOutDone), "model sign-out");
    turn();
  }
  void dispose() {
    if (!screenShown()) return;
    leaveScreen();
    turn();
  }
  void quit() {
    if (!screenShown()) return;
    leaveScreen();
    spawn(controller->_disconnect(), "model quit");
    turn();
  }

  // What the engine, the network and the backend do -----------------------

  void startsAnswer(StartMode mode, const std::string& code) {
    startMode = mode;
    runtimeDiesAtStart = mode == StartMode::dieAtStart;
    startError.reset();
    if (mode == StartMode::fail) startError = EngineError{code, "start failed", {}};
    if (mode == StartMode::hang) {
      engine.hold(kEngine, "startV2Ray");
      holdStops = stopsArrived;
    } else {
      engine.release(kEngine, "startV2Ray");
    }
    turn();
  }
  // The runtime's own end, at any moment of a running tunnel.
  void runtimeEnds() {
    if (engineState != "CONNECTED") return;
    engineState = "DISCONNECTED";
    sendStatus("DISCONNECTED");
    turn();
  }
  void trafficFlows(bool flows) { flowing = flows; }
  void outsideAnswers(bool reachable) { outsideReachable = reachable; }
  void backupsFail(int howMany) {
    refusedConfigs.clear();
    const std::vector<std::string> order{"b1.example", "b2.example", "auto.example", "region.example"};
    for (int i = 0; i < howMany && i < int(order.size()); ++i) refusedConfigs.push_back(nodeConfig(order[i], 443));
  }
  void backendNodes(bool answers) {
    nodesAnswer = answers;
    serveNodes();
  }
  // The monitor's rate limit ran out: it hands the tunnel back.
  void rateLimitGiveUp() {
    const auto& monitor = controller->tunnelMonitor();
    if (!monitor || monitor->stopped()) return;
    if (screenShown()) ++giveUpsShown;
    spawn(controller->_onWindowsTunnelTeardown("reconnect_rate_limited"), "model give-up");
    turn();
  }
  void wait(milliseconds span) {
    for (auto moved = milliseconds(0); moved < span; moved += kStep) {
      clock.advance(kStep);
      sinceStatus += kStep;
      if (sinceStatus >= milliseconds(1000)) {
        sinceStatus = milliseconds(0);
        engineReports();
        drain(2);
      }
      turn();
    }
    drain();
  }

  // Turns the loop in real time until nothing moves any more: the
  // backend's answers are in and what waited on them has run.
  void drain(int stillTurns = 4) {
    const auto fingerprint = [this] {
      return std::make_tuple(backend.requests().size(), engine.callCount(), ConsoleLines::lines().size(),
                             controller ? controller->status().state : std::string(),
                             controller && controller->connecting(), controller && controller->disconnecting());
    };
    auto last = fingerprint();
    for (int still = 0, turns = 0; still < stillTurns && turns < 500; ++turns) {
      pump(1);
      turn();
      const auto now = fingerprint();
      still = now == last ? still + 1 : 0;
      last = now;
    }
  }

  // The rules ---------------------------------------------------------------

  void checkRules() {
    followMonitor();
    countGiveUps();
    const auto& monitor = controller->tunnelMonitor();
    RC_ASSERT(!(monitor && monitor->stopped()));
    // A monitor watches only a tunnel that runs or is being replaced.
    if (monitor) RC_ASSERT(engineRuns() || controller->replacing());
    RC_ASSERT(unlicensedStarts.empty());

    const size_t connects = lines("[ANALYTICS] application.connected");
    const size_t disconnects = lines("[ANALYTICS] application.disconnected");
    RC_ASSERT(disconnects <= connects);
    RC_ASSERT(connects <= disconnects + 1);
    const auto stats = StatsService::instance().aggregate(StatsPeriod::all);
    RC_ASSERT(size_t(stats.connections - statsAtStart.connections) == connects);
    RC_ASSERT(size_t(stats.disconnections - statsAtStart.disconnections) == disconnects);
    RC_ASSERT(stats.totalBytes >= bytesSeen);
    bytesSeen = stats.totalBytes;
    // One "application.tunnel.disconnected" per monitor that ended.
    const size_t tunnelsUp = lines("[ANALYTICS] application.tunnel.connected");
    const size_t tunnelsDown = lines("[ANALYTICS] application.tunnel.disconnected");
    RC_ASSERT(tunnelsUp == tunnelsDown + (monitor ? 1 : 0));

    // Each give-up the user was not there to ask for opens the sheet, once.
    const size_t errors = opened("connectionError");
    RC_ASSERT(errors >= giveUpsShown);
    RC_ASSERT(opened("connectionError") + opened("manualModeError") + opened("serverBlocked") <=
              giveUpsShown + lines("[MAIN] Native connect failed: "));
    if (screenShown()) checkScreenStory();

    if (settled()) {
      RC_ASSERT(controller->connected() == (engineState == "CONNECTED"));
      if (engineState == "CONNECTED") RC_ASSERT(bool(monitor));
      if (!controller->connected() && !controller->replacing()) RC_ASSERT(connects == disconnects);
      // A session is open exactly while its "application.connected" has no
      // "application.disconnected" yet.
      RC_ASSERT(connects == disconnects + (controller->connectedAt() ? 1u : 0u));
    }
  }

  // At the end: the events reached the backend, each monitor's end with
  // the byte totals its session carried.
  void checkEvents() {
    followMonitor();
    const std::multiset<std::pair<int64_t, int64_t>> expected(endedTotals.begin(), endedTotals.end());
    RC_ASSERT(RunUntil([&] { return eventCount("application.tunnel.disconnected") >= expected.size(); }, 5000));
    std::multiset<std::pair<int64_t, int64_t>> sent;
    for (const Json& event : events("application.tunnel.disconnected"))
      sent.insert({event["bytesIn"].get<int64_t>(), event["bytesOut"].get<int64_t>()});
    // After a sign-out nothing more is signed: only the ends before it
    // reach the backend.
    if (signedOut)
      RC_ASSERT(std::includes(sent.begin(), sent.end(), expected.begin(), expected.end()));
    else
      RC_ASSERT(sent == expected);
  }

 private:
  static constexpr milliseconds kStep{100};

  static QCoro::Task<void> signOutSteps(std::shared_ptr<ConnectionController> controller, QelAuthProvider* auth,
                                        std::shared_ptr<bool> done) {
    co_await controller->reportSessionEndBeforeSignOut();
    co_await auth->clearTokens();
    co_await controller->_disconnect();
    *done = true;
  }

  void rest() {
    if (screenShown()) leaveScreen();
    startMode = StartMode::succeed;
    runtimeDiesAtStart = false;
    engine.release(kEngine, "startV2Ray");
    spawn(controller->_disconnect(), "model rest");
    const std::weak_ptr<ConnectionController> weak = controller;
    controller.reset();
    trackedMonitor.reset();
    const auto gone = [&] {
      return weak.expired() &&
             std::all_of(monitorsSeen.begin(), monitorsSeen.end(), [](const auto& m) { return m.expired(); });
    };
    for (int i = 0; i < 900 && !gone(); ++i) {
      clock.advance(std::chrono::seconds(1));
      drain(2);
    }
  }

  void leaveScreen() {
    view.reset();
    controller->attach({});
    controller->cancelTimers();
  }

  void serveNodes() {
    const auto reply = [this](const std::vector<std::string>& hosts) {
      return nodesAnswer ? ScriptedReply{200, nodesReply(hosts)} : ScriptedReply{500, "{}"};
    };
    backend.setDefault("POST", "/v1/connection/auto", reply({"auto.example", "b1.example", "b2.example"}));
    backend.setDefault("POST", "/v1/connection/manual", reply({"region.example", "b1.example"}));
  }

  // The engine reports its state every second while a tunnel runs; bytes
  // grow while traffic flows, enough to pass every health check.
  void engineReports() {
    if (engineState != "CONNECTED") return;
    if (flowing) {
      adapterDown += 5000;
      adapterUp += 500;
    }
    sendStatus("CONNECTED", adapterDown, adapterUp);
  }

  // Every start needs someone who asked for it: a connect, the switch
  // loop, or the replacement of a tunnel the user holds, at the moment the
  // start is asked for (a stop may overtake it on its way to the engine).
  void licenseStart() {
    if (!controller) return;
    const auto& monitor = controller->tunnelMonitor();
    const bool licensed = controller->connecting() || controller->switchLoop()->loopRunning() ||
                          (controller->replacing() && monitor && !monitor->stopped());
    if (!licensed) {
      unlicensedStarts.push_back(starts.size());
      brokenAt << "an unlicensed start: status=" << controller->status().state
               << " connecting=" << controller->connecting() << " disconnecting=" << controller->disconnecting()
               << " loopRunning=" << controller->switchLoop()->loopRunning() << " replacing=" << controller->replacing()
               << " monitor=" << bool(monitor) << " stopped=" << (monitor && monitor->stopped()) << "\n";
      for (const std::string& text : debugTexts("SWITCH")) brokenAt << "  SWITCH " << text << "\n";
      const auto& all = ConsoleLines::lines();
      for (size_t i = all.size() > 40 ? all.size() - 40 : 0; i < all.size(); ++i) brokenAt << "  " << all[i] << "\n";
    }
  }
  // A start reached the engine: a new runtime's adapter counts from 0;
  // the session keeps what the earlier one carried.
  void runtimeRestarts() {
    adapterDown = 0;
    adapterUp = 0;
    if (tracked) {
      tracked->carriedDown += std::exchange(tracked->adapterDown, 0);
      tracked->carriedUp += std::exchange(tracked->adapterUp, 0);
    }
  }

  // Lets queued work run; a start held until a stop is let go by the stop.
  void turn() {
    Settle();
    if (startMode == StartMode::hang && stopsArrived != holdStops && engine.heldCount(kEngine, "startV2Ray") > 0) {
      holdStops = stopsArrived;
      engine.release(kEngine, "startV2Ray");
      engine.hold(kEngine, "startV2Ray");
      Settle();
    }
    followMonitor();
  }
  bool engineRuns() const { return engineState != "DISCONNECTED" || startsRunning > 0; }
  bool settled() const {
    return !controller->connecting() && !controller->disconnecting() && !controller->switchLoop()->loopRunning() &&
           !controller->replacing() && startsRunning == 0 && (!signedOut || *signOutDone);
  }

  // The engine's totals as each status reaches the screen, counted for the
  // monitor that runs at that moment.
  void onStatus() {
    if (!controller) return;
    followMonitor();
    const auto& status = controller->status();
    if (!tracked || status.state != "CONNECTED") return;
    tracked->adapterDown = std::max(tracked->adapterDown, status.download);
    tracked->adapterUp = std::max(tracked->adapterUp, status.upload);
  }

  // What the engine reported while each monitor ran: the byte totals its
  // end must carry.
  void followMonitor() {
    if (!controller) return;
    const auto& monitor = controller->tunnelMonitor();
    // A monitor that came and went between two looks carried nothing the
    // engine reported.
    const size_t made = lines("[ANALYTICS] application.tunnel.connected");
    const size_t unseen = made - monitorsSeen.size() - (monitor && monitor != trackedMonitor ? 1 : 0);
    for (size_t i = 0; i < unseen; ++i) {
      monitorsSeen.emplace_back();
      if (!signedOut) endedTotals.push_back({0, 0});
    }
    if (monitor == trackedMonitor) return;
    if (tracked && !signedOut)
      endedTotals.push_back({tracked->carriedDown + tracked->adapterDown, tracked->carriedUp + tracked->adapterUp});
    trackedMonitor = monitor;
    tracked.reset();
    if (monitor) {
      tracked = Tracked{};
      monitorsSeen.push_back(monitor);
    }
  }
  void countGiveUps() {
    // The monitor's own give-ups: no node to bring up, or its rate limit.
    const size_t now = lines("[WTM] giving up (reason=");
    if (now > monitorGiveUps && screenShown()) giveUpsShown += now - monitorGiveUps;
    monitorGiveUps = now;
  }

  // The orb, the ping line, the chip and the button tell one story.
  void checkScreenStory() {
    MainScreenModel& m = *view;
    m.refresh();
    const bool shownConnected = m.orbAsset() == QLatin1String(kConnected);
    RC_ASSERT(shownConnected == controller->connected());
    if (!m.signalAsset().isEmpty()) RC_ASSERT(shownConnected);
    if (!m.pingUnit().isEmpty()) RC_ASSERT(shownConnected);
    if (m.buttonLabel() == QStringLiteral("ОТКЛЮЧИТЬ")) RC_ASSERT(shownConnected);
    if (m.chipText() == QStringLiteral("ПОДКЛЮЧЁН") || m.chipText() == QStringLiteral("ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ"))
      RC_ASSERT(shownConnected);
    if (m.chipText() == QStringLiteral("ПЕРЕКЛЮЧАЕМ СЕРВЕР")) {
      RC_ASSERT(m.buttonLabel() == QStringLiteral("ПЕРЕКЛЮЧАЕМ"));
      RC_ASSERT(m.pingFigure() == QStringLiteral("—") || shownConnected);
    }
  }

  // Console lines that begin with `prefix`, counted as they come.
  size_t lines(const std::string& prefix) {
    const auto& all = ConsoleLines::lines();
    for (; linesRead < all.size(); ++linesRead)
      for (auto& [counted, count] : lineCounts) count += all[linesRead].rfind(counted, 0) == 0;
    if (!lineCounts.count(prefix)) lineCounts[prefix] = ConsoleLines::startingWith(prefix).size();
    return lineCounts[prefix];
  }
  size_t opened(const std::string& surface) const {
    const auto all = surfaces->opened();
    return size_t(std::count(all.begin(), all.end(), surface));
  }

  struct Tracked {
    int64_t carriedDown = 0;
    int64_t carriedUp = 0;
    int64_t adapterDown = 0;
    int64_t adapterUp = 0;
  };

  QObject statusWatch;
  std::unique_ptr<MainScreenModel> view;
  StartMode startMode = StartMode::succeed;
  int holdStops = 0;
  bool flowing = false;
  bool outsideReachable = true;
  bool nodesAnswer = true;
  bool signedOut = false;
  // The sign-out reports the session's end before it stops the tunnel.
  std::shared_ptr<bool> signOutDone = std::make_shared<bool>(false);
  milliseconds sinceStatus{0};
  int64_t adapterDown = 0;
  int64_t adapterUp = 0;
  std::vector<size_t> unlicensedStarts;
  StatsAggregate statsAtStart;
  int64_t bytesSeen = 0;
  size_t giveUpsShown = 0;
  size_t monitorGiveUps = 0;
  std::shared_ptr<WindowsTunnelMonitor> trackedMonitor;
  std::vector<std::weak_ptr<WindowsTunnelMonitor>> monitorsSeen;
  size_t linesRead = 0;
  std::map<std::string, size_t> lineCounts;
  std::optional<Tracked> tracked;
  std::vector<std::pair<int64_t, int64_t>> endedTotals;

 public:
  // The case's steps so far, and what was seen where a rule broke, for the
  // report of a broken rule.
  std::vector<std::string> steps;
  std::ostringstream brokenAt;
};

// The model's own state: none is needed to choose the next step, every
// step is allowed at any moment and does nothing where it cannot apply.
struct Model {};
using Step = rc::state::Command<Model, ModelRig>;

// A broken rule is printed where it breaks: the shrunk sequence that is
// reported at the end carries the message only if it breaks the rule again,
// and a rule broken by chance would leave no trace.
template <typename Check>
void saidOnFailure(ModelRig& rig, const Check& check) {
  try {
    check();
  } catch (const rc::detail::CaseResult& broken) {
    std::cerr << "[MODEL] " << broken.description << "\n[MODEL] after:";
    for (const std::string& step : rig.steps) std::cerr << "\n  " << step;
    std::cerr << "\n[MODEL] seen: " << rig.brokenAt.str() << "\n";
    throw;
  }
}

// One step and the rules after it.
template <typename Self>
struct Checked : Step {
  void run(const Model&, ModelRig& rig) const override {
    std::ostringstream shown;
    this->show(shown);
    rig.steps.push_back(shown.str());
    static_cast<const Self&>(*this).act(rig);
    rig.drain();
    saidOnFailure(rig, [&] { rig.checkRules(); });
  }
};

struct Tap : Checked<Tap> {
  void act(ModelRig& rig) const { rig.tap(); }
  void show(std::ostream& os) const override { os << "tap"; }
};
struct TrayDisconnect : Checked<TrayDisconnect> {
  void act(ModelRig& rig) const { rig.trayDisconnect(); }
  void show(std::ostream& os) const override { os << "tray disconnect"; }
};
struct PickRegion : Checked<PickRegion> {
  bool automatic = *rc::gen::arbitrary<bool>();
  void act(ModelRig& rig) const { rig.pickRegion(automatic); }
  void show(std::ostream& os) const override { os << "pick " << (automatic ? "automatic" : "region"); }
};
// The screen goes: a sign-out, the screen's dispose, or quit.
struct Leave : Checked<Leave> {
  int how = *rc::gen::inRange(0, 3);
  void act(ModelRig& rig) const {
    if (how == 0) rig.signOut();
    if (how == 1) rig.dispose();
    if (how == 2) rig.quit();
  }
  void show(std::ostream& os) const override {
    const char* names[] = {"sign out", "screen disposed", "quit"};
    os << names[how];
  }
};
struct StartsAnswer : Checked<StartsAnswer> {
  StartMode mode = *rc::gen::weightedElement<StartMode>(
      {{3, StartMode::succeed}, {1, StartMode::fail}, {1, StartMode::hang}, {1, StartMode::dieAtStart}});
  std::string code = *rc::gen::elementOf(kStartErrors);
  void act(ModelRig& rig) const { rig.startsAnswer(mode, code); }
  void show(std::ostream& os) const override {
    const char* names[] = {"succeed", "fail", "hang until a stop", "succeed, then the runtime dies"};
    os << "starts " << names[int(mode)];
    if (mode == StartMode::fail) os << " with " << code;
  }
};
struct RuntimeEnds : Checked<RuntimeEnds> {
  void act(ModelRig& rig) const { rig.runtimeEnds(); }
  void show(std::ostream& os) const override { os << "runtime ends"; }
};
struct TrafficFlows : Checked<TrafficFlows> {
  bool flows = *rc::gen::arbitrary<bool>();
  void act(ModelRig& rig) const { rig.trafficFlows(flows); }
  void show(std::ostream& os) const override { os << (flows ? "traffic flows" : "traffic stops"); }
};
struct OutsideAnswers : Checked<OutsideAnswers> {
  bool reachable = *rc::gen::arbitrary<bool>();
  void act(ModelRig& rig) const { rig.outsideAnswers(reachable); }
  void show(std::ostream& os) const override { os << (reachable ? "outside reachable" : "outside unreachable"); }
};
struct BackupsFail : Checked<BackupsFail> {
  int howMany = *rc::gen::inRange(0, 5);
  void act(ModelRig& rig) const { rig.backupsFail(howMany); }
  void show(std::ostream& os) const override { os << howMany << " nodes fail to start"; }
};
struct BackendNodes : Checked<BackendNodes> {
  bool answers = *rc::gen::weightedElement<bool>({{3, true}, {1, false}});
  void act(ModelRig& rig) const { rig.backendNodes(answers); }
  void show(std::ostream& os) const override { os << (answers ? "node list answers" : "node list fails"); }
};
struct RateLimitGiveUp : Checked<RateLimitGiveUp> {
  void act(ModelRig& rig) const { rig.rateLimitGiveUp(); }
  void show(std::ostream& os) const override { os << "rate-limit give-up"; }
};
struct Wait : Checked<Wait> {
  int ms = *rc::gen::element(100, 700, 1600, 3500, 15000, 25000, 50000);
  void act(ModelRig& rig) const { rig.wait(milliseconds(ms)); }
  void show(std::ostream& os) const override { os << "wait " << ms << " ms"; }
};

RC_GTEST_FIXTURE_PROP(ModelRig, EveryRoadOfATunnelSessionKeepsItsRules, ()) {
  if (!ready()) return;
  rc::state::check(Model{}, *this,
                   rc::state::gen::execOneOfWithArgs<Tap, Tap, Tap, Tap, TrayDisconnect, PickRegion, Leave,
                                                     StartsAnswer, RuntimeEnds, TrafficFlows, OutsideAnswers,
                                                     BackupsFail, BackendNodes, RateLimitGiveUp, Wait, Wait, Wait,
                                                     Wait>());
  wait(milliseconds(1000));
  saidOnFailure(*this, [&] { checkEvents(); });
}

}  // namespace
}  // namespace qel::testing
