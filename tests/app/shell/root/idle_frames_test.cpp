// A window that shows what it already shows draws nothing: once a screen
// has settled (its data arrived, every finite animation ended), the window
// renders no frame at all while nothing changes, and a minimised or hidden
// window renders none either; nor does a connected window while the
// engine's status events come in each second with the duration and the
// traffic moving on. The real root state and view offscreen, with
// animations on as the program has them, over the loopback backend with
// the local run's demo account and a scripted tunnel engine, in virtual
// time (the app's timers stand still while frames are counted), inside a
// private network namespace (the screen's probes aim at outside addresses).
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <chrono>
#include <functional>
#include <memory>

#include "app/screens/main/connection_controller.h"
#include "app/screens/main/main_screen_controller.h"
#include "app/services/probe/availability_cache.h"
#include "app/services/storage/preferences.h"
#include "app/shell/kit/motion_switch.h"
#include "local_backend/demo_data.h"
#include "support/console_capture/console_capture.h"
#include "support/view_harness/frame_watch.h"
#include "tests/app/shell/root/wired_root.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCode = "482913";
// Long against one frame (16 ms), so that any animation left shows.
constexpr auto kQuietSpan = 2s;
// The engine sends a status a second while connected.
constexpr int kStatusEvents = 5;
constexpr auto kStatusGap = 1s;

uie::EncodableValue status(const char* state) {
  return uie::EncodableList{"00:00:01", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, state};
}

// The engine's status after `seconds` connected: its duration text, the
// last second's bytes up and down, the totals, the state.
struct TrafficStatus {
  int seconds;
  int64_t up() const { return 1400 + 37 * (seconds % 9); }
  int64_t down() const { return 52000 + 911 * (seconds % 13); }
  int64_t upTotal() const { return int64_t{1400} * seconds + 500 * seconds * seconds; }
  int64_t downTotal() const { return int64_t{52000} * seconds + 7000 * seconds * seconds; }
  uie::EncodableValue event() const {
    const QString duration = QStringLiteral("%1:%2:%3")
                                 .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return uie::EncodableList{duration.toStdString(), up(), down(), upTotal(), downTotal(), "CONNECTED"};
  }
};

class IdleFramesTest : public WiredRootTest {
 protected:
  void SetUp() override {
    WiredRootTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(MotionSwitch::instance().animationsEnabled());
    engine.succeed(kEngine, "checkOutsideTunnel", uie::EncodableValue(true));
    engine.succeed(kEngine, "getConnectedServerDelay", uie::EncodableValue(int64_t{85}));
    engine.succeed(kEngine, "getServerDelay", uie::EncodableValue(int64_t{85}));
    loadDemoData(backend, kCode);
    backend.setDefault("GET", "/v1/subscription", {200, R"({"subscription_id":"sub-1","days_left":12})"});
  }

  void TearDown() override {
    watch.reset();
    WiredRootTest::TearDown();
  }

  void start(bool bootstrap = true) {
    startRoot(QStringLiteral("idle_frames"), bootstrap);
    watch = std::make_unique<FrameWatch>(view().window());
  }

  // The state has settled: no animation runs and the last frame is drawn;
  // from now on nothing changes, so nothing may be drawn.
  void expectNoFrames(const char* state) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(watch->waitUntilStill()) << state << ": an animation keeps running";
    EXPECT_EQ(watch->framesOver(kQuietSpan), 0) << state << ": frames drawn while nothing changes";
  }

  // Feeds the engine's status events a second apart, each taken in by the
  // connection controller before the next, and counts the frames rendered
  // from the first event until a second after the last: none may be, since
  // nothing the window shows changes.
  void expectNoFramesAsStatusArrives(const char* state) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(watch->waitUntilStill()) << state << ": an animation keeps running";
    auto* owner = screen()->findChild<MainScreenController*>();
    ASSERT_NE(owner, nullptr);
    const ConnectionController& connection = *owner->connection();
    const int before = watch->frames();
    for (int i = 0; i < kStatusEvents; ++i) {
      const TrafficStatus next{++connectedSeconds};
      engine.sendEvent(next.event());
      ASSERT_TRUE(RunUntil([&] { return connection.status().download == next.downTotal(); }))
          << state << ": status " << i << " never reached the controller";
      watch->framesOver(kStatusGap);
    }
    EXPECT_TRUE(connection.connected()) << state;
    EXPECT_EQ(watch->frames() - before, 0)
        << state << ": frames drawn while " << kStatusEvents << " status events changed nothing shown";
  }

  // Lets virtual time run on to the tunnel monitor's next health check (one
  // each 15 s), the engine's status coming each second with the traffic
  // moving on, as it does, so that the check passes by the bytes that
  // flowed (the probe inside the tunnel finds nothing here); nothing asks
  // the window for a frame meanwhile. Then the second's status after the
  // check, taken in by the controller: the screen reads what the check
  // verified with a status, and the check may end after the status sent
  // with it arrived. The check's line.
  std::string nextHealthCheck() {
    const size_t checked = console.startingWith("[WTM] health-check:").size();
    const bool ran = RunUntil([&] {
      if (console.startingWith("[WTM] health-check:").size() > checked) return true;
      // What the last second queued (the engine's answers among it) is
      // taken in before the clock moves on: a ping answer the clock ran
      // past would count as timed out, and its spinner would wait for the
      // next measurement, seconds of a clock that stands still from here.
      Settle();
      clock.advance(kStatusGap);
      engine.sendEvent(TrafficStatus{++connectedSeconds}.event());
      return false;
    });
    if (!ran) return "no health check ran";
    const std::string line = console.startingWith("[WTM] health-check:").back();
    clock.advance(kStatusGap);
    const TrafficStatus after{++connectedSeconds};
    engine.sendEvent(after.event());
    auto* owner = screen()->findChild<MainScreenController*>();
    if (!owner || !RunUntil([&] { return owner->connection()->status().download == after.downTotal(); }))
      return "the status after the check never reached the controller";
    return line;
  }

  // Once the monitor has verified the tunnel (two checks passed in a row,
  // which ends "ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ"), a passed check changes nothing
  // shown: no frame from the first step until a second after the last of
  // `checks` more.
  void expectNoFramesAsHealthChecksPass(const char* state, int checks = 2) {
    SCOPED_TRACE(state);
    std::string line;
    for (int i = 0; i < 5 && line.find("(verify 2)") == std::string::npos; ++i) line = nextHealthCheck();
    ASSERT_NE(line.find("(verify 2)"), std::string::npos) << state << ": " << line;
    ASSERT_TRUE(watch->waitUntilStill()) << state << ": an animation keeps running: " << spinnersShown();
    const int before = watch->frames();
    for (int i = 0; i < checks; ++i) {
      line = nextHealthCheck();
      ASSERT_EQ(line.find("(verify 0)"), std::string::npos) << state << ": the check failed: " << line;
      watch->framesOver(kStatusGap);
    }
    EXPECT_EQ(watch->frames() - before, 0) << state << ": frames drawn while " << checks << " health checks passed";
  }

  // A new ping figure, once measured (every 10 s once the tunnel is
  // verified), is drawn in one frame, and nothing else is.
  void expectOneFrameForANewPing(const char* state, int64_t ms) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(watch->waitUntilStill()) << state << ": an animation keeps running";
    engine.succeed(kEngine, "getConnectedServerDelay", uie::EncodableValue(ms));
    const int before = watch->frames();
    const QString shown = QString::number(ms);
    ASSERT_TRUE(RunUntil([&] {
      if (view().text("pingFigure") == shown) return true;
      clock.advance(std::chrono::milliseconds(100));
      return false;
    })) << state << ": the new ping was never shown";
    watch->framesOver(kStatusGap);
    EXPECT_EQ(watch->frames() - before, 1) << state << ": frames drawn for a new ping figure";
  }

  // The spinners of the main screen that turn now, for a report.
  std::string spinnersShown() {
    std::string shown;
    for (const char* name : {"pingSpinner", "serverSignalSpinner", "availabilitySpinner", "daysSpinner"})
      if (view().visible(QString::fromLatin1(name))) shown += std::string(name) + " ";
    return shown.empty() ? "no spinner" : shown;
  }

  // The availability tile shows each service's answer as it comes; the run
  // is over, and the tile still, once its results are stored.
  static bool availabilityRunEnded() { return Preferences::instance().contains(AvailabilityCache::kKey); }

  ConsoleLines console;
  std::unique_ptr<FrameWatch> watch;
  int connectedSeconds = 0;
};

TEST_F(IdleFramesTest, EverySettledScreenOfTheRoadFromSignInToStatisticsDrawsNothing) {
  start();
  ASSERT_TRUE(topIs("/login"));
  expectNoFrames("welcome");

  view().click("welcomeEmailButton");
  ASSERT_TRUE(topIs("auth-email"));
  view().click("emailField");
  view().type("demo@qel.test");
  view().click("emailSend");
  ASSERT_TRUE(topIs("auth-email-code"));
  expectNoFrames("e-mail code entry");

  view().click("codeField");
  view().type(QString::fromLatin1(kCode));
  ASSERT_TRUE(topIs("auth-success"));
  view().click("successContinue");
  ASSERT_TRUE(topIs("/main"));
  ASSERT_TRUE(until(
      [&] {
        return screen()->toggleEnabled() && availabilityRunEnded() && !view().visible("availabilitySpinner") &&
               !view().visible("daysSpinner");
      }));
  expectNoFrames("main screen, disconnected");
  Preferences::instance().remove(AvailabilityCache::kKey);  // the connect's run stores its results anew

  engine.on(kEngine, "startV2Ray", [this](const uie::EncodableValue&, uie::MethodResult& result) {
    engine.succeed(kEngine, "getConnectionState", uie::EncodableValue("CONNECTED"));
    engine.sendEvent(status("CONNECTED"));
    result.Success();
  });
  view().click("qel.connect");
  ASSERT_TRUE(until(
      [&] {
        return screen()->connected() && view().visible("pingFigure") && availabilityRunEnded() &&
               !view().visible("availabilitySpinner");
      }));
  EXPECT_EQ(view().text("pingFigure"), QStringLiteral("85"));
  expectNoFrames("main screen, connected, with the ping");
  expectNoFramesAsStatusArrives("main screen, connected, with traffic");
  expectNoFramesAsHealthChecksPass("main screen, connected, checked by the tunnel monitor");
  expectOneFrameForANewPing("main screen, connected, a new ping", 91);
  expectOneFrameForANewPing("main screen, connected, a new ping of more figures", 1234);

  view().click("qel.menuButton");
  ASSERT_TRUE(topIs("menu-drawer"));
  expectNoFrames("menu drawer");
  expectNoFramesAsStatusArrives("menu drawer, connected, with traffic");

  QMetaObject::invokeMethod(topModel(), "openStats");
  ASSERT_TRUE(until([&] { return topModel()->property("body").toString() != QStringLiteral("loading"); }));
  expectNoFrames("statistics");
  expectNoFramesAsStatusArrives("statistics, connected, with traffic");
}

TEST_F(IdleFramesTest, ASpinnerOnScreenDrawsUntilItsWindowIsMinimisedOrHidden) {
  start(false);
  Navigator& navigator = running->shell.navigator();
  navigator.push(navigator.table().build(QString::fromLatin1(RouteTable::kHome)));
  view().settle();
  ASSERT_TRUE(view().visible("bootstrapSpinner"));
  QQuickWindow& window = view().window();
  const struct {
    const char* state;
    std::function<void()> enter;
    bool draws;
  } steps[] = {
      {"the bootstrap's spinner turning", [] {}, true},
      {"minimised", [&] { window.showMinimized(); }, false},
      {"shown again", [&] { window.showNormal(); }, true},
      {"hidden", [&] { window.hide(); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.state);
    step.enter();
    view().settle();
    if (step.draws) {
      EXPECT_TRUE(watch->animating()) << step.state << ": the spinner stands still";
      EXPECT_TRUE(watch->drawsAFrame()) << step.state << ": a turning spinner draws no frame";
    } else {
      ASSERT_TRUE(watch->waitUntilStill()) << step.state << ": the spinner keeps turning";
      EXPECT_EQ(watch->framesOver(kQuietSpan), 0) << step.state << ": frames drawn";
    }
  }
}

}  // namespace
}  // namespace qel::testing
