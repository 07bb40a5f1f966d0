// The kit in real views offscreen: taps, the motion switch, fade-in
// delays in virtual time, and the theme as a popup sees it.
#include <QFontInfo>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTest>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "app/shell/shell_palette.h"
#include "kit_fixture.h"
#include "support/event_loop/run_until.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using testing::kitFixture;

// Each test loads one QML fixture into a harness named "kit". Scheduled waits run on the base
// class's virtual clock, so they move only when clock_.advance is called, while presses and fades
// run in real time. The base TearDown turns animations back on, so a test that switches motion off
// leaves no trace.
class KitView : public testing::KitTest {
 protected:
  KitView() : KitTest("kit") {}

  // Presses the item's middle, holds for `hold` real time and then until
  // its scale is `settled` (a loaded machine may draw the shrink late).
  void pressFor(const char* name, std::chrono::milliseconds hold, qreal settled) {
    // The item is looked up by name before any event is sent, so a missing item fails here rather
    // than sending a press to an empty point.
    QQuickItem* target = harness_.item(name);
    // Mouse events go to the window, so the item's middle is mapped into scene coordinates;
    // without this, an item not placed at the origin would be pressed in the wrong spot.
    const QPoint middle =
        target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mousePress(&harness_.window(), Qt::LeftButton, Qt::NoModifier, middle);
    // The hold runs in real time, because the shrink is an animation that the virtual clock does
    // not drive.
    QTest::qWait(static_cast<int>(hold.count()));
    // The result of RunUntil is ignored here: if the scale never settles, pressedScale_ records
    // whatever scale is current and the test's EXPECT_NEAR reports it.
    testing::RunUntil([&] { return scaleIs(target, settled); });
    // Read before the release, because releasing lets the item return to 1.0.
    pressedScale_ = target->scale();
    QTest::mouseRelease(&harness_.window(), Qt::LeftButton, Qt::NoModifier, middle);
    // Settling after the release lets the tap handlers run, so callers can read "taps" right away.
    harness_.settle();
  }

  // A tolerance is used because an animated qreal need not land exactly, so 0.96 and 0.9600000001
  // count as equal.
  static bool scaleIs(const QQuickItem* item, qreal scale) { return std::abs(item->scale() - scale) < 1e-6; }

  // Stays 0 until pressFor runs, so a test that never pressed cannot pass a check for 1.0 or 0.96.
  qreal pressedScale_ = 0;
};

// A press held for 300 ms and then a click each count one tap on "acting" and none on the item
// underneath, so the control swallows its taps. Afterwards the scale must return to 1.0.
TEST_F(KitView, PressScaleShrinksWhilePressedAndActsOncePerTap) {
  QQuickItem* root = harness_.loadUrl(kitFixture("PressScaleFixture.qml"));
  pressFor("acting", 300ms, 0.96);
  EXPECT_NEAR(pressedScale_, 0.96, 1e-6);
  EXPECT_EQ(root->property("taps").toInt(), 1);
  harness_.click("acting");
  EXPECT_EQ(root->property("taps").toInt(), 2);
  EXPECT_EQ(root->property("underneathTaps").toInt(), 0);
  EXPECT_TRUE(testing::RunUntil([&] { return scaleIs(harness_.item("acting"), 1.0); }));
}

// "idle" has no action: it does not shrink, and its tap reaches the item underneath.
TEST_F(KitView, PressScaleWithoutActionNeitherReactsNorBlocks) {
  QQuickItem* root = harness_.loadUrl(kitFixture("PressScaleFixture.qml"));
  pressFor("idle", 300ms, 1.0);
  EXPECT_NEAR(pressedScale_, 1.0, 1e-6);
  EXPECT_EQ(root->property("taps").toInt(), 0);
  EXPECT_EQ(root->property("underneathTaps").toInt(), 1);  // the tap went through
}

TEST_F(KitView, WithAnimationsOffPressScaleStillActsButDoesNotShrink) {
  // Motion is turned off before loading, so the fixture is built with it already off.
  MotionSwitch::instance().setAnimationsEnabled(false);
  QQuickItem* root = harness_.loadUrl(kitFixture("PressScaleFixture.qml"));
  pressFor("acting", 300ms, 1.0);
  EXPECT_NEAR(pressedScale_, 1.0, 1e-6);
  EXPECT_EQ(root->property("taps").toInt(), 1);
}

TEST_F(KitView, FadeInStartsAfterItsDelayInVirtualTime) {
  harness_.loadUrl(kitFixture("FadeInFixture.qml"));
  QQuickItem* child = harness_.item("fadeChild");
  EXPECT_EQ(child->parentItem()->opacity(), 0.0);
  // 199 ms plus the later 1 ms make 200 ms in all: the opacity is still 0 at 199 ms, and at 200 ms
  // the wait fires and leaves nothing pending.
  clock_.advance(199ms);
  QTest::qWait(50);
  EXPECT_EQ(child->parentItem()->opacity(), 0.0);  // real time alone starts nothing
  clock_.advance(1ms);
  EXPECT_EQ(clock_.pending(), 0u);
  // Once started, the fade itself runs in real time, so its progress is polled for up to 2000 ms.
  QTRY_COMPARE_WITH_TIMEOUT(harness_.read("fade", "progress").toDouble(), 1.0, 2000);
  EXPECT_EQ(child->parentItem()->opacity(), 1.0);
}

TEST_F(KitView, FadeInGoneBeforeItsDelayIsSilent) {
  QQuickItem* root = harness_.loadUrl(kitFixture("FadeInFixture.qml"));
  // Right after loading, the fade's delay is the only wait on the virtual clock.
  EXPECT_EQ(clock_.pending(), 1u);
  root->setProperty("shown", false);
  harness_.settle();
  EXPECT_FALSE(harness_.has("fade"));
  EXPECT_EQ(clock_.pending(), 0u);  // its wait went with it
  clock_.advance(1s);               // and nothing runs, nor warns
  harness_.settle();
}

// With motion off the content is fully shown at load, progress is already 1, and no delay is ever
// scheduled.
TEST_F(KitView, WithAnimationsOffFadeInShowsItsContentAtOnce) {
  MotionSwitch::instance().setAnimationsEnabled(false);
  harness_.loadUrl(kitFixture("FadeInFixture.qml"));
  EXPECT_EQ(harness_.item("fadeChild")->parentItem()->opacity(), 1.0);
  EXPECT_EQ(harness_.read("fade", "progress").toDouble(), 1.0);
  EXPECT_EQ(clock_.pending(), 0u);
}

TEST_F(KitView, ASpinnerTurnsOnlyWhileItIsSeenOnAShownWindow) {
  QQuickItem* root = harness_.loadUrl(kitFixture("SpinnerFixture.qml"));
  QQuickWindow& window = harness_.window();
  // The lambdas capture root and window by reference, and each step starts from the state the one
  // before it left, so the array must run in order; the last step turns motion off while
  // everything is shown.
  const struct {
    const char* state;
    std::function<void()> enter;
    bool turns;
  } steps[] = {
      {"seen", [] {}, true},
      {"a parent hidden", [&] { root->setProperty("shown", false); }, false},
      {"the parent shown again", [&] { root->setProperty("shown", true); }, true},
      {"the window minimised", [&] { window.showMinimized(); }, false},
      {"the window shown again", [&] { window.showNormal(); }, true},
      {"the window hidden", [&] { window.hide(); }, false},
      {"the window shown once more", [&] { window.show(); }, true},
      {"animations off", [] { MotionSwitch::instance().setAnimationsEnabled(false); }, false},
  };
  for (const auto& step : steps) {
    step.enter();
    // Settling lets visibility and window state changes reach the spinner before its "running" is
    // read.
    harness_.settle();
    EXPECT_EQ(harness_.read("spinnerTurn", "running").toBool(), step.turns) << step.state;
  }
}

// The shell names the style before any view imports the controls, without
// loading them itself.
TEST_F(KitView, APlainControlsImportGetsTheMaterialStyle) {
  harness_.loadUrl(kitFixture("ControlsFixture.qml"));
  ASSERT_TRUE(harness_.visible("plainButton"));
  EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Material"));
}

TEST_F(KitView, APopupGetsThePalettesMaterialColours) {
  QQuickItem* root = harness_.loadUrl(kitFixture("PopupFixture.qml"));
  // The popup object is read from the root's "popup" property and opened by name. Its contents are
  // checked only after the settle that follows.
  QMetaObject::invokeMethod(root->property("popup").value<QObject*>(), "open");
  harness_.settle();
  ASSERT_TRUE(harness_.visible("popupAccent"));
  const ShellPalette& palette = ShellPalette::instance();
  EXPECT_EQ(harness_.color("popupAccent"), palette.accent());
  // Each of the popup's Material properties must come from the shell palette: primary from the
  // accent, background from the background, foreground from textPrimary, and the dark theme on.
  EXPECT_EQ(harness_.read("popupAccent", "primary").value<QColor>(), palette.accent());
  EXPECT_EQ(harness_.read("popupAccent", "background").value<QColor>(), palette.background());
  EXPECT_EQ(harness_.read("popupAccent", "foreground").value<QColor>(), palette.textPrimary());
  EXPECT_TRUE(harness_.read("popupAccent", "dark").toBool());
}

// Pictures come to the window as textures of their own, drawn where the
// icon stands in its tint, and nowhere else.
TEST_F(KitView, AnIconIsDrawnOnTheWindowInItsTint) {
  harness_.loadUrl(kitFixture("IconFixture.qml"));
  ASSERT_EQ(harness_.read("icon", "status").toInt(), 1);  // Image.Ready
  // The rendered frame is grabbed, so the check covers what reached the window and not just the
  // item's properties.
  const QImage frame = harness_.window().grabWindow();
  // Every pixel outside this 96-pixel square must be pure black.
  const QRect icon(20, 20, 96, 96);
  int tinted = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const QColor pixel = frame.pixelColor(x, y);
      if (!icon.contains(x, y)) {
        ASSERT_EQ(pixel, QColor(Qt::black)) << x << "," << y;
      } else if (pixel == QColor(Qt::red)) {
        ++tinted;
      } else {
        ASSERT_EQ(pixel.green(), pixel.blue()) << x << "," << y;  // the tint over black, nothing else
      }
    }
  }
  // At least 9216 / 20 = 460 pixels (integer division) inside the square must be exactly the red
  // tint, so a blank or faint icon fails.
  EXPECT_GT(tinted, 96 * 96 / 20);
}

TEST_F(KitView, TextsUseTheFontOfTheAssetFolder) {
  // Checks the family that was actually resolved for the application's font, not just the one it
  // asks for.
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Roboto"));
}

}  // namespace
}  // namespace qel
