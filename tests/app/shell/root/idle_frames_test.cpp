// A window that shows what it already shows draws nothing: once a screen
// has settled (its data arrived, every finite animation ended), the window
// renders no frame at all while nothing changes, and a minimised or hidden
// window renders none either. The real root state and view offscreen, with
// animations on as the program has them, over the loopback backend with
// the local run's demo account and a scripted tunnel engine, in virtual
// time (the app's timers stand still while frames are counted), inside a
// private network namespace (the screen's probes aim at outside addresses).
#include <gtest/gtest.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/core/v2ray/vantle_v2ray_platform_interface.h"
#include "app/screens/main/main_screen_model.h"
#include "app/services/api/app_info.h"
#include "app/services/platform/app_messenger.h"
#include "app/services/storage/storage_paths.h"
#include "app/shell/kit/motion_switch.h"
#include "fake_backend/fake_backend.h"
#include "local_backend/demo_data.h"
#include "support/netns/netns.h"
#include "support/scripted_engine/scripted_engine.h"
#include "support/temp_dir/temp_dir.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "support/view_harness/frame_watch.h"
#include "support/virtual_time/virtual_scheduler.h"
#include "tests/app/shell/root/running_root.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;
constexpr const char* kCode = "482913";
// Long against one frame (16 ms), so that any animation left shows.
constexpr auto kQuietSpan = 2s;

uie::EncodableValue status(const char* state) {
  return uie::EncodableList{"00:00:01", int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, state};
}

class IdleFramesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No credential store answers here: the tokens go to the owner-only
    // file under the test's storage root.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-no-bus", 1);
    // The tray icon's menu needs the widgets application.
    EnsureApplication<QApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
  }

  void SetUp() override {
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    storage_paths::setRoot(QString::fromStdString(root.path().string()));
    ASSERT_TRUE(MotionSwitch::instance().animationsEnabled());
    app_messenger::install(engine.app().raw());
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine.app()));
    engine.succeed(kEngine, "initializeV2Ray", uie::EncodableValue());
    engine.succeed(kEngine, "getConnectionState", uie::EncodableValue("DISCONNECTED"));
    engine.succeed(kEngine, "requestPermission", uie::EncodableValue(true));
    engine.succeed(kEngine, "isAdapterPresent", uie::EncodableValue(false));
    engine.succeed(kEngine, "checkOutsideTunnel", uie::EncodableValue(true));
    engine.succeed(kEngine, "getConnectedServerDelay", uie::EncodableValue(int64_t{85}));
    engine.succeed(kEngine, "getServerDelay", uie::EncodableValue(int64_t{85}));
    loadDemoData(backend, kCode);
    backend.setDefault("GET", "/v1/subscription", {200, R"({"subscription_id":"sub-1","days_left":12})"});
    backend.setDefault("POST", "/v1/app/version-check", {200, R"({"update_available":false})"});
  }

  void TearDown() override {
    watch.reset();
    Settle();
    running.reset();
    Settle();
    VantleV2rayPlatform::setInstance(nullptr);
    app_messenger::install(nullptr);
    storage_paths::setRoot(QString());
  }

  void start(bool bootstrap = true) {
    ApiSettings settings;
    settings.defaultBaseUrl = backend.url();
    running = std::make_unique<RunningRoot>(settings, bootstrap, QStringLiteral("idle_frames"));
    watch = std::make_unique<FrameWatch>(view().window());
  }

  ViewHarness& view() { return running->harness; }
  MainScreenModel* mainScreen() {
    return qobject_cast<MainScreenModel*>(running->shell.navigator().routes().front()->model());
  }
  QObject* topModel() { return running->shell.navigator().top()->model(); }
  // Lets virtual time run on (10 ms per turn of the loop) until `done`.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const TimePoint end = clock.now() + limit;
    while (!done()) {
      if (clock.now() >= end) return false;
      clock.advance(10ms);
      QDeadlineTimer turn(5);
      while (!turn.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    view().settle();
    return true;
  }
  bool topIs(const char* name) {
    return until([&] { return running->top() == QString::fromLatin1(name); });
  }
  // The state has settled: no animation runs and the last frame is drawn;
  // from now on nothing changes, so nothing may be drawn.
  void expectNoFrames(const char* state) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(watch->waitUntilStill()) << state << ": an animation keeps running";
    EXPECT_EQ(watch->framesOver(kQuietSpan), 0) << state << ": frames drawn while nothing changes";
  }

  TempDir root;
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  ScriptedEngine engine;
  FakeBackend backend;
  RecordingUrlLauncher launcher;
  std::unique_ptr<RunningRoot> running;
  std::unique_ptr<FrameWatch> watch;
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
  ASSERT_TRUE(until([&] {
    return mainScreen()->toggleEnabled() && !view().visible("availabilitySpinner") &&
           !view().visible("daysSpinner");
  }));
  expectNoFrames("main screen, disconnected");

  engine.on(kEngine, "startV2Ray", [this](const uie::EncodableValue&, uie::MethodResult& result) {
    engine.succeed(kEngine, "getConnectionState", uie::EncodableValue("CONNECTED"));
    engine.sendEvent(status("CONNECTED"));
    result.Success();
  });
  view().click("qel.connect");
  ASSERT_TRUE(until([&] {
    return mainScreen()->connected() && view().visible("pingFigure") && !view().visible("availabilitySpinner");
  }));
  EXPECT_EQ(view().text("pingFigure"), QStringLiteral("85"));
  expectNoFrames("main screen, connected, with the ping");

  view().click("qel.menuButton");
  ASSERT_TRUE(topIs("menu-drawer"));
  expectNoFrames("menu drawer");

  QMetaObject::invokeMethod(topModel(), "openStats");
  ASSERT_TRUE(until([&] { return topModel()->property("body").toString() != QStringLiteral("loading"); }));
  expectNoFrames("statistics");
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
      EXPECT_GT(watch->framesOver(500ms), 0) << step.state << ": a turning spinner draws no frame";
    } else {
      ASSERT_TRUE(watch->waitUntilStill()) << step.state << ": the spinner keeps turning";
      EXPECT_EQ(watch->framesOver(kQuietSpan), 0) << step.state << ": frames drawn";
    }
  }
}

}  // namespace
}  // namespace qel::testing
