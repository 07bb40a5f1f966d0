// The main screen's view model over the real connection controller: it
// follows the controller's announcements and its taps reach the controller.
#include "app/screens/main/main_route.h"

#include "tests/app/screens/main/controller_fixture.h"

namespace qel::testing {
namespace {

// Adds only the subscription's start to ControllerTest, so every test here can wait for loaded()
// before it asserts on the model.
class MainRouteTest : public ControllerTest {
 protected:
  // The lifecycle's part: the cached days, then the first load.
  void SetUp() override {
    ControllerTest::SetUp();
    // The start runs only when the base setup did not skip the test.
    if (!IsSkipped()) controller->subscription()->start();
  }
};

TEST_F(MainRouteTest, TheModelShowsTheControllersStateAndTapsConnectAndDisconnect) {
  // The model is built over the controller itself, and `model` is a plain reference into the
  // owning pointer held for the whole test.
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  // Assertions on the model begin only after the first load that SetUp started.
  ASSERT_TRUE(waitFor([&] { return controller->subscription()->loaded(); }));
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("DISCONNECTED"));
  EXPECT_TRUE(model.toggleEnabled());

  int changes = 0;
  QObject::connect(&model, &MainScreenModel::semanticsValueChanged, [&changes] { ++changes; });
  // `starts` records each engine start. Its size before the tap lets the next wait see exactly the
  // start this tap causes.
  const size_t before = starts.size();
  model.toggle();
  // The model already says CONNECTING right after toggle(), before any engine start is seen.
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("CONNECTING"));
  // Time is stepped forward until one more engine start has been recorded.
  ASSERT_TRUE(stepUntil([&] { return starts.size() > before; }));
  ASSERT_TRUE(waitFor([&] { return controller->connected() && !controller->connecting(); }));
  EXPECT_GT(changes, 0);
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("CONNECTED"));
  EXPECT_EQ(model.chipText(), QStringLiteral("ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ"));
  // The toggle stays disabled for kToggleCooldown after a tap. Stepping exactly that long enables
  // it again.
  EXPECT_FALSE(model.toggleEnabled()) << "the cooldown follows the tap";
  step(ConnectionController::kToggleCooldown);
  EXPECT_TRUE(model.toggleEnabled());

  // A second tap while connected disconnects. The wait covers both the end of disconnecting and
  // the loss of the connection.
  model.toggle();
  ASSERT_TRUE(waitFor([&] { return !controller->disconnecting() && !controller->connected(); }));
  EXPECT_EQ(model.semanticsValue(), QStringLiteral("DISCONNECTED"));
}

// The monitor's switch, between the new node's start and its first
// "CONNECTED", is a switch for the screen as the user's is: one story on
// the orb, the figures, the chip and the button, while a tap only leaves.
TEST_F(MainRouteTest, DuringAMonitorSwitchTheScreenSaysSwitchingAndATapStartsNothing) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  ASSERT_TRUE(waitFor([&] { return controller->subscription()->loaded(); }));
  // connectByTap brings the tunnel up through the screen's own tap before the monitor switches.
  connectByTap();
  // Waiting for a ping gives signalAsset a value, so its later emptiness shows that the switch
  // dropped the old node's ping.
  ASSERT_TRUE(stepUntil([&] { return controller->checks()->pingMs().has_value(); }));
  EXPECT_FALSE(model.signalAsset().isEmpty());
  int changes = 0;
  QObject::connect(&model, &MainScreenModel::chipTextChanged, [&changes] { ++changes; });
  // The monitor's switch path runs as a task toward a node that has not yet reported CONNECTED.
  // The returned handle's done and value are polled.
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  ASSERT_TRUE(*switching->value);
  // Queued announcements reach the model before its properties are read.
  pump(100);
  ASSERT_FALSE(controller->connected()) << "the new node has not reported yet";
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(controller->replacing());
  EXPECT_TRUE(controller->busy());
  EXPECT_EQ(model.chipText(), QStringLiteral("ПЕРЕКЛЮЧАЕМ СЕРВЕР"));
  EXPECT_EQ(model.buttonLabel(), QStringLiteral("ПЕРЕКЛЮЧАЕМ"));
  EXPECT_EQ(model.orbAsset(), QStringLiteral("assets/disconnected.svg"));
  EXPECT_EQ(model.pingFigure(), QStringLiteral("—"));
  EXPECT_TRUE(model.signalAsset().isEmpty()) << "the ping of the node gone";
  EXPECT_FALSE(model.buttonConnectedLook());

  // A connect tap while replacing must start no engine, enter neither connecting nor
  // disconnecting, and open no surface. The 2000 ms step gives any such start time to appear.
  const size_t startsBefore = starts.size();
  controller->_onConnectTapped();
  step(std::chrono::milliseconds(2000));
  EXPECT_EQ(starts.size(), startsBefore) << "no second engine start";
  EXPECT_FALSE(controller->connecting());
  EXPECT_FALSE(controller->disconnecting());
  EXPECT_TRUE(surfaces->opened().empty());

  // Only the new node's CONNECTED status ends the switch: replacing and busy clear and the toggle
  // is usable again.
  sendStatus("CONNECTED", 10, 10);
  ASSERT_TRUE(waitFor([&] { return controller->connected(); }));
  EXPECT_FALSE(controller->replacing());
  EXPECT_FALSE(controller->busy());
  EXPECT_NE(model.chipText(), QStringLiteral("ПЕРЕКЛЮЧАЕМ СЕРВЕР"));
  EXPECT_TRUE(model.toggleEnabled());
}

TEST_F(MainRouteTest, ATapOnTheButtonDuringAMonitorSwitchDisconnects) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  ASSERT_TRUE(waitFor([&] { return controller->subscription()->loaded(); }));
  connectByTap();
  auto switching = start(controller->_winSwitchServer(nodeConfig("backup.example", 443)));
  ASSERT_TRUE(stepUntil([&] { return switching->done; }));
  pump(100);
  ASSERT_TRUE(controller->replacing());
  // During a switch the toggle stays enabled, and a tap on it means leaving.
  EXPECT_TRUE(model.toggleEnabled());
  model.toggle();
  // The disconnect counts as finished once stopV2Ray has been called twice in this test and
  // disconnecting has cleared.
  ASSERT_TRUE(waitFor([&] { return callsOf("stopV2Ray") == 2 && !controller->disconnecting(); }));
  EXPECT_FALSE(controller->replacing());
  EXPECT_FALSE(controller->tunnelMonitor());
  EXPECT_EQ(model.buttonLabel(), QStringLiteral("ПОДКЛЮЧИТЬ"));
  EXPECT_EQ(model.chipText(), QStringLiteral("НЕ ПОДКЛЮЧЁН"));
  ASSERT_TRUE(waitFor([&] { return eventCount("application.tunnel.disconnected") == 1; }));
  // The single tunnel-disconnected event carries the reason userInitiated.
  EXPECT_EQ(events("application.tunnel.disconnected").at(0)["reason"], "userInitiated");
  // Nothing comes up again by itself.
  step(TunnelSession::kSwitchWatchdog, std::chrono::milliseconds(500));
  // Two starts, the tap's connect and the switch's new node; the watchdog period adds none.
  EXPECT_EQ(starts.size(), 2u);
}

// On a loaded screen the menu, the availability entry and the server card are all disabled.
TEST_F(MainRouteTest, TapsTheScreenDoesNotOfferStayInert) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  ASSERT_TRUE(waitFor([&] { return controller->subscription()->loaded(); }));
  EXPECT_FALSE(model.menuEnabled());
  EXPECT_FALSE(model.availabilityEnabled());
  EXPECT_FALSE(model.serverCardEnabled());
}

TEST_F(MainRouteTest, TheModelOutlivingTheControllersLastOtherOwnerStillReadsIt) {
  auto owned = mainScreenModel(controller);
  MainScreenModel& model = *owned;
  controller->attach({});
  // Once the test's pointer is reset, the model still reads the controller and shows the idle chip
  // text.
  controller.reset();
  EXPECT_EQ(model.chipText(), QStringLiteral("НЕ ПОДКЛЮЧЁН"));
}

}  // namespace
}  // namespace qel::testing
