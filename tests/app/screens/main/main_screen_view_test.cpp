// The main screen's real view offscreen over plain facts: what a click
// reaches, what stays inert, what the status chip tells assistive tools,
// when the glow pulses; and the gallery of its states at both window sizes.
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/screens/main/main_screen_model.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/shell_palette.h"
#include "support/view_harness/view_harness.h"
#include "tests/app/screens/main/main_screen_fakes.h"

namespace qel::testing {
namespace {

const QString kView = QStringLiteral("screens/main/MainScreen.qml");

FakeFacts idle() { return idleFacts(); }

// Verify count 2, the settled connected look, with an 85 ms ping.
FakeFacts connected() {
  FakeFacts f = connectedFacts(2);
  f.pingMs = 85;
  return f;
}


class MainScreenView : public ::testing::Test {
 protected:
  // The switch is one instance for the whole process, so animations are off only while this
  // fixture lives and are turned back on for later tests.
  MainScreenView() { MotionSwitch::instance().setAnimationsEnabled(false); }
  ~MainScreenView() override { MotionSwitch::instance().setAnimationsEnabled(true); }

  // The view over `facts`, read live: change them, then refresh().
  void show(const FakeFacts& start) {
    // The fixture keeps its own copy and the model reads that copy live, so a test changes facts,
    // the member, and then calls refresh; each show builds a new model and loads the view afresh.
    facts = start;
    model = std::make_unique<MainScreenModel>(facts.live(), recorded.actions());
    harness.loadWithModel(kView, model.get());
  }
  void refresh() {
    // Settling after the refresh lets the view take the change signals before a test reads it.
    model->refresh();
    harness.settle();
  }

  ViewHarness harness{QStringLiteral("main_screen")};
  FakeFacts facts;
  RecordedActions recorded;
  std::unique_ptr<MainScreenModel> model;
};

TEST_F(MainScreenView, EachClickRecordsExactlyItsAction) {
  struct Case {
    const char* control;
    std::function<FakeFacts()> facts;
    const char* action;
  };
  FakeFacts zeroDays = idle();
  zeroDays.daysLeft = 0;
  FakeFacts monitorSwitching = idle();
  monitorSwitching.monitorSwitching = true;
  // The orb ("qel.connect") and the big button reach the same action in each state; with the
  // monitor between nodes, the button disconnects.
  const Case cases[] = {
      {"qel.connect", idle, "connect"},
      {"connectButton", idle, "connect"},
      {"qel.connect", connected, "disconnect"},
      {"connectButton", connected, "disconnect"},
      {"connectButton", [&] { return monitorSwitching; }, "disconnect"},
      {"qel.connect", [&] { return zeroDays; }, "subscriptionEnded"},
      {"connectButton", [&] { return zeroDays; }, "subscriptionEnded"},
      {"qel.menuButton", idle, "menu"},
      {"serverCard", idle, "serverSelector"},
      {"renewButton", idle, "tariffSelector"},
      {"availabilityCard", idle, "availabilityScreen"},
      {"switchLink", connected, "serverSwitch"},
  };
  for (const auto& c : cases) {
    // recorded belongs to the fixture and outlives each show, so it is emptied for each case.
    recorded.calls.clear();
    show(c.facts());
    harness.click(QString::fromUtf8(c.control));
    EXPECT_EQ(recorded.calls, std::vector<std::string>{c.action}) << c.control << " " << c.action;
  }
}

TEST_F(MainScreenView, InertControlsRecordNothing) {
  struct Case {
    const char* name;
    const char* control;
    std::function<void(FakeFacts&)> set;
  };
  const Case cases[] = {
      {"orb before the first load", "qel.connect", [](FakeFacts& f) { f.subscriptionLoaded = false; }},
      {"button before the first load", "connectButton",
       [](FakeFacts& f) { f.subscriptionLoaded = false; }},
      {"orb while switching", "qel.connect",
       [](FakeFacts& f) { f.loopRunning = f.switchFromActive = true; }},
      {"button during the cooldown", "connectButton", [](FakeFacts& f) { f.toggleCooldown = true; }},
      {"button while disconnecting", "connectButton", [](FakeFacts& f) { f.disconnecting = true; }},
      {"server card without a subscription", "serverCard",
       [](FakeFacts& f) { f.hasSubscription = false; }},
  };
  for (const auto& c : cases) {
    recorded.calls.clear();
    FakeFacts f = idle();
    c.set(f);
    show(f);
    harness.click(QString::fromUtf8(c.control));
    EXPECT_TRUE(recorded.calls.empty()) << c.name;
  }
}

TEST_F(MainScreenView, TheChipsAccessibleDescriptionFollowsTheFacts) {
  FakeFacts f = idle();
  f.hasSubscription = false;
  show(f);
  const QString chip = QStringLiteral("qel.connState");
  // The description carries the model's semantics value, and the name carries the shown text.
  EXPECT_EQ(harness.accessibleDescription(chip), QStringLiteral("NO_SUBSCRIPTION"));
  EXPECT_EQ(harness.accessibleName(chip), QStringLiteral("НЕТ ПОДПИСКИ"));
  EXPECT_EQ(harness.text(QStringLiteral("daysFigure")), QStringLiteral("0"));
  EXPECT_EQ(harness.text(QStringLiteral("daysWord")), QStringLiteral("дней"));

  const struct {
    std::function<void(FakeFacts&)> set;
    const char* description;
    const char* text;
  } steps[] = {
      {[](FakeFacts& s) { s.hasSubscription = true; }, "DISCONNECTED", "НЕ ПОДКЛЮЧЁН"},
      {[](FakeFacts& s) { s.connecting = true; }, "CONNECTING", "ПОДКЛЮЧЕНИЕ"},
      {[](FakeFacts& s) {
         s.connecting = false;
         s.state = "CONNECTED";
         s.connectedAtSet = true;
         s.verifyCount = 1;
       },
       "CONNECTED", "ПРОВЕРЯЕМ ПОДКЛЮЧЕНИЕ"},
      {[](FakeFacts& s) { s.verifyCount = 2; }, "CONNECTED", "ПОДКЛЮЧЁН"},
      {[](FakeFacts& s) { s.state = "DISCONNECTED"; }, "DISCONNECTED", "НЕ ПОДКЛЮЧЁН"},
  };
  for (const auto& step : steps) {
    // Steps change the facts the model reads live and build on one another; the last one takes the
    // tunnel down while verifyCount stays 2.
    step.set(facts);
    refresh();
    EXPECT_EQ(harness.accessibleDescription(chip), QString::fromUtf8(step.description));
    EXPECT_EQ(harness.text(QStringLiteral("chipText")), QString::fromUtf8(step.text));
  }
}

TEST_F(MainScreenView, ThePulseRunsOnlyWhileConnectingWithTheWindowVisible) {
  show(idle());
  const QString pulse = QStringLiteral("pulse");
  EXPECT_FALSE(harness.read(pulse, "running").toBool());
  facts.connecting = true;
  refresh();
  EXPECT_TRUE(harness.read(pulse, "running").toBool());
  // Hiding the window stops the pulse with no refresh, so the view follows the window's visibility
  // itself; settling alone lets it react.
  harness.window().hide();
  harness.settle();
  EXPECT_FALSE(harness.read(pulse, "running").toBool());
  harness.window().show();
  harness.settle();
  EXPECT_TRUE(harness.read(pulse, "running").toBool());
  // CONNECTED while connecting is still set stops the pulse, as in the model test, where the
  // connected state wins.
  facts.state = "CONNECTED";
  refresh();
  EXPECT_FALSE(harness.read(pulse, "running").toBool());
}

TEST_F(MainScreenView, TheButtonsPatternStaysInsideItsRoundCorners) {
  const QColor page = ShellPalette::instance().background();
  for (const QSize& size : {QSize(ViewHarness::kWidth, ViewHarness::kHeight),
                            QSize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight)}) {
    SCOPED_TRACE(size.width());
    show(idle());
    harness.resize(size.width(), size.height());
    QQuickItem* button = harness.item(QStringLiteral("connectButton"));
    // The button's box in scene coordinates, the frame against which the grabbed pixels are read.
    const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    const double radius = button->property("radius").toDouble();
    // With a radius of 8 or less, the margin used below leaves few or no pixels in each corner
    // square to check.
    ASSERT_GT(radius, 8);
    const QImage frame = harness.window().grabWindow();
    // Each corner's square, outside its arc by more than the edge's
    // smoothing, shows the page alone.
    int outside = 0;
    for (int corner = 0; corner < 4; ++corner) {
      // Corner 0 is top-left, 1 top-right, 2 bottom-left and 3 bottom-right; (cx, cy) is the
      // centre of that corner's arc.
      const double cx = corner % 2 == 0 ? box.left() + radius : box.right() - radius;
      const double cy = corner < 2 ? box.top() + radius : box.bottom() - radius;
      for (int dy = 0; dy < int(radius); ++dy) {
        for (int dx = 0; dx < int(radius); ++dx) {
          const double px = corner % 2 == 0 ? box.left() + dx + 0.5 : box.right() - dx - 0.5;
          const double py = corner < 2 ? box.top() + dy + 0.5 : box.bottom() - dy - 0.5;
          // Pixel centres within radius plus 1.5 of the arc's centre may carry the button or its
          // smoothed edge, so they are skipped. With radius 16, the outermost pixel centre lies
          // 15.5 from the arc's centre on each axis, about 21.9 away, which is beyond 17.5, so it
          // must show the page.
          if (std::hypot(px - cx, py - cy) < radius + 1.5) continue;
          ++outside;
          ASSERT_EQ(frame.pixelColor(int(px), int(py)), page) << "corner " << corner << " at " << px << "," << py;
        }
      }
    }
    // More than 100 checked pixels across the four corners keep the test from passing when the
    // loops found almost nothing to check.
    EXPECT_GT(outside, 100);
  }
}

TEST_F(MainScreenView, Gallery) {
  // A default FakeFacts with a subscription is the screen before its first load.
  FakeFacts beforeLoad;
  beforeLoad.hasSubscription = true;
  FakeFacts none = idle();
  none.hasSubscription = false;
  FakeFacts connecting = idle();
  connecting.connecting = true;
  FakeFacts verifying = connected();
  verifying.verifyCount = 1;
  // -1 is a ping being measured, so the verifying state shows its spinners.
  verifying.pingMs = -1;
  FakeFacts up = connected();
  up.results = probeResults(7, 7);
  FakeFacts partial = connected();
  partial.pingMs = 120;
  partial.results = probeResults(5, 7);
  partial.selection = ServerSelection::region("Германия", "de", "Берлин");
  FakeFacts switching = connected();
  switching.loopRunning = switching.switchFromActive = true;
  switching.results = probeResults(0, 7);
  FakeFacts fewDays = idle();
  fewDays.daysLeft = 2;
  // The tunnel monitor between two nodes.
  FakeFacts monitorSwitching = idle();
  monitorSwitching.monitorSwitching = true;
  monitorSwitching.pingMs = 40;
  const struct {
    const char* state;
    FakeFacts facts;
  } states[] = {
      {"before_load", beforeLoad}, {"idle", idle()},         {"no_subscription", none},
      {"connecting", connecting},  {"verifying", verifying}, {"connected", up},
      {"partial_region", partial}, {"switching", switching}, {"two_days", fewDays},
      {"monitor_switching", monitorSwitching},
  };
  // Each state is grabbed at the harness's default size and again at 420 by 640, the second under
  // the state's name with a size suffix.
  for (const auto& s : states) {
    show(s.facts);
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
    harness.grab(QString::fromUtf8(s.state));
    harness.resize(420, 640);
    harness.grab(QString::fromUtf8(s.state) + QStringLiteral("_420x640"));
  }
}

}  // namespace
}  // namespace qel::testing
