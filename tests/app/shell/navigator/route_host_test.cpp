// The real route host offscreen: covered pages keep their state, sheets
// are drawn over their own barrier, and gestures close only what allows it.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include <chrono>
#include <functional>
#include <memory>

#include "app/shell/kit/snack_bars.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/kit/motion_switch.h"
#include "support/event_loop/run_until.h"
#include "support/view_harness/frame_watch.h"
#include "support/view_harness/view_harness.h"

namespace qel {
namespace {

using testing::ViewHarness;

QUrl testView(const char* file) {
  return QUrl::fromLocalFile(QStringLiteral(ROUTE_HOST_VIEWS "/") + QString::fromLatin1(file));
}

class RouteHostTest : public ::testing::Test {
 protected:
  RouteHostTest() {
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    navigator->push(RouteSpec::page(QStringLiteral("home"), testView("TextPage.qml")));
    harness.settle();
  }

  RouteId pushSheet(bool dismissible) {
    auto model = std::make_unique<QObject>();
    model->setObjectName(QStringLiteral("Модель листа"));
    const RouteId id = navigator->push(RouteSpec::sheet(QStringLiteral("sheet"),
                                                        testView("TestSheet.qml"),
                                                        std::move(model), dismissible));
    harness.settle();
    return id;
  }

  QQuickItem* inRoute(const char* route, const char* name) {
    return harness.itemIn(QStringLiteral("route:") + QString::fromLatin1(route),
                          QString::fromLatin1(name));
  }

  // The navigator outlives the host, as in the program.
  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  ViewHarness harness{QStringLiteral("route_host")};
};

TEST_F(RouteHostTest, APageUnderASheetOrAPageKeepsWhatWasTyped) {
  harness.click(QStringLiteral("typed"));
  harness.type(QStringLiteral("привет"));
  ASSERT_EQ(harness.text(QStringLiteral("typed")), QStringLiteral("привет"));

  pushSheet(true);
  EXPECT_EQ(inRoute("sheet", "sheetTitle")->property("text").toString(),
            QStringLiteral("Модель листа"));
  EXPECT_TRUE(inRoute("home", "typed")->isVisible()) << "a sheet leaves the page drawn";
  harness.grab(QStringLiteral("sheet_over_page"));
  navigator->pop();
  harness.settle();

  navigator->push(RouteSpec::page(QStringLiteral("next"), testView("TextPage.qml")));
  harness.settle();
  EXPECT_FALSE(inRoute("home", "typed")->isVisible()) << "a covered page is not drawn";
  navigator->pop();
  harness.settle();
  EXPECT_EQ(inRoute("home", "typed")->property("text").toString(), QStringLiteral("привет"));
  EXPECT_TRUE(inRoute("home", "typed")->isVisible());
}

TEST_F(RouteHostTest, TheSheetsBarrierIsBlackAt54Percent) {
  pushSheet(true);
  QQuickItem* barrier = inRoute("sheet", "routeBarrier");
  EXPECT_TRUE(barrier->isVisible());
  const QColor color = barrier->property("color").value<QColor>();
  EXPECT_EQ(color.rgb() & 0xFFFFFF, 0u);
  EXPECT_NEAR(color.alphaF(), 0.54, 0.005);
  EXPECT_FALSE(inRoute("home", "routeBarrier")->isVisible()) << "a page has no barrier";
  // Drawn: the white page shows through at 46 %.
  const QImage image(harness.grab(QStringLiteral("barrier")));
  const QColor shown = image.pixelColor(20, 20);
  EXPECT_NEAR(shown.red(), 255 * 0.46, 3);
  EXPECT_EQ(shown.red(), shown.blue());
}

TEST_F(RouteHostTest, TapOutsideAndEscapeCloseADismissibleSheetOnly) {
  const struct Case {
    const char* gesture;
    bool dismissible;
    bool closes;
  } cases[] = {
      {"tap", true, true},     {"Escape", true, true},   {"tap on the sheet", true, false},
      {"tap", false, false},   {"Escape", false, false},
  };
  for (const Case& c : cases) {
    const RouteId id = pushSheet(c.dismissible);
    const std::string gesture = c.gesture;
    if (gesture == "Escape")
      harness.key(Qt::Key_Escape);
    else if (gesture == "tap")
      harness.clickAt({236, 100});
    else
      harness.click(QStringLiteral("sheetBody"));
    harness.settle();
    EXPECT_EQ(navigator->isActive(id), !c.closes) << c.gesture << " dismissible " << c.dismissible;
    EXPECT_EQ(harness.has(QStringLiteral("route:sheet")), !c.closes) << c.gesture;
    navigator->close(id);
    harness.settle();
  }
  EXPECT_EQ(navigator->depth(), 1);
}

// A tap on a sheet stays on it, whether it may be dragged away or not: the
// page beneath, whose own gesture takes every tap on it, counts none; a drag
// down closes only a dismissible sheet.
TEST_F(RouteHostTest, TapsOnASheetReachNoPageBeneath) {
  navigator->push(RouteSpec::page(QStringLiteral("gestures"), testView("GesturePage.qml")));
  harness.settle();
  QQuickItem* page = inRoute("gestures", "gesturePage");
  for (const bool dismissible : {true, false}) {
    SCOPED_TRACE(dismissible ? "dismissible" : "not dismissible");
    page->setProperty("taps", 0);
    const RouteId id = pushSheet(dismissible);
    QQuickItem* sheet = inRoute("sheet", "sheetBody");
    const QPointF middle = sheet->mapToScene(QPointF(sheet->width() / 2, sheet->height() / 2));
    for (int i = 0; i < 3; ++i) harness.clickAt(middle);
    EXPECT_EQ(page->property("taps").toInt(), 0);
    EXPECT_TRUE(navigator->isActive(id));

    harness.drag(middle - QPointF(0, 100), middle + QPointF(0, 100));
    EXPECT_EQ(navigator->isActive(id), !dismissible) << "dragged down";
    navigator->close(id);
    harness.settle();
  }
  harness.clickAt({236, 400});
  EXPECT_EQ(page->property("taps").toInt(), 1) << "the page's own taps";
}

TEST_F(RouteHostTest, AViewsOwnCloseClosesItsRouteOnceAndNeverTheOneBeneath) {
  navigator->push(RouteSpec::page(QStringLiteral("list"), testView("TextPage.qml")));
  const RouteId id = navigator->push(
      RouteSpec::sheet(QStringLiteral("closing"), testView("ClosingSheet.qml")));
  harness.settle();
  QQuickItem* button = inRoute("closing", "closeOwnRoute");
  const QPointF where = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  EXPECT_EQ(inRoute("closing", "routeView")->property("item").value<QObject*>()->property("route"),
            QVariant::fromValue(navigator->route(id)));
  // A double tap on the sheet's button: only the sheet goes.
  harness.clickAt(where);
  EXPECT_FALSE(navigator->isActive(id));
  harness.clickAt(where);
  EXPECT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->top()->name(), QStringLiteral("list"));
}

// A notice never lies over the current sheet, where it would hide the
// sheet's buttons: it stands above the sheet, and at the window's bottom
// once a page is on top again.
TEST_F(RouteHostTest, TheSnackBarStandsAboveTheCurrentSheet) {
  SnackBars::instance().show(QStringLiteral("Не удалось распарсить конфиг / ссылку"));
  const auto barBottom = [&] {
    QQuickItem* bar = harness.item(QStringLiteral("snackBar"));
    EXPECT_TRUE(bar->isVisible());
    return bar->mapToScene(QPointF(0, bar->height())).y();
  };
  const auto sheetTop = [&] { return inRoute("sheet", "sheetBody")->mapToScene(QPointF(0, 0)).y(); };
  for (const QSize size : {QSize(ViewHarness::kWidth, ViewHarness::kHeight),
                           QSize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight)}) {
    SCOPED_TRACE(size.height());
    harness.resize(size.width(), size.height());
    EXPECT_EQ(barBottom(), size.height() - 16) << "over a page";
    const RouteId sheet = pushSheet(true);
    EXPECT_EQ(barBottom(), sheetTop() - 16) << "over a sheet";
    const RouteId page = navigator->push(RouteSpec::page(QStringLiteral("next"), testView("TextPage.qml")));
    harness.settle();
    EXPECT_EQ(barBottom(), size.height() - 16) << "over a page above the sheet";
    navigator->close(page);
    harness.settle();
    EXPECT_EQ(barBottom(), sheetTop() - 16) << "the sheet on top again";
    navigator->close(sheet);
    harness.settle();
    EXPECT_EQ(barBottom(), size.height() - 16) << "the sheet gone";
  }
  SnackBars::instance().clear();
}

// Pages and sheets come and go in the style's transitions: each route that
// moves in starts away from its place (aside and faded, or small and faded
// over a faded barrier) and ends at rest in it, one that goes moves out
// before it is gone, and then the window draws nothing more. With
// animations off, nothing moves.
TEST_F(RouteHostTest, RoutesMoveInTheStylesTransitionsAndComeToRest) {
  testing::FrameWatch watch(harness.window());
  QObject* host = harness.find(QStringLiteral("routeHost"));
  const auto moving = [&] { return host->property("moving").toBool(); };
  const auto entry = [&](const char* route) { return harness.item(QStringLiteral("route:") + QString::fromLatin1(route)); };
  const auto awaitRest = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(testing::RunUntil([&] { return !moving(); })) << "the move never ended";
    ASSERT_TRUE(watch.waitUntilStill());
    EXPECT_EQ(watch.framesOver(std::chrono::milliseconds(300)), 0) << "frames drawn at rest";
  };
  struct Move {
    const char* what;
    std::function<void()> act;
    const char* route;  // the route that moves, and how far it starts from rest
    bool aside;
    bool small;
  };
  RouteId next = 0;
  const Move moves[] = {
      {"a page pushed", [&] { next = navigator->push(RouteSpec::page(QStringLiteral("next"), testView("TextPage.qml"))); },
       "next", true, false},
      {"the page it covered, uncovered", [&] { navigator->close(next); }, "home", true, false},
      {"a sheet pushed", [&] { navigator->push(RouteSpec::sheet(QStringLiteral("sheet"), testView("TestSheet.qml"), std::make_unique<QObject>()));
       },
       "sheet", false, true},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    move.act();
    ASSERT_TRUE(moving());
    QQuickItem* moved = entry(move.route);
    QQuickItem* view = harness.itemIn(QStringLiteral("route:") + QString::fromLatin1(move.route), QStringLiteral("routeView"));
    EXPECT_TRUE(moved->isVisible());
    EXPECT_EQ(moved->x() != 0, move.aside);
    EXPECT_EQ(view->scale() < 1, move.small);
    EXPECT_LT(moved->opacity() * view->opacity(), 1);
    awaitRest(move.what);
    EXPECT_EQ(moved->x(), 0);
    EXPECT_EQ(moved->opacity(), 1);
    EXPECT_EQ(view->scale(), 1);
    EXPECT_EQ(view->opacity(), 1);
  }
  EXPECT_EQ(harness.itemIn(QStringLiteral("route:sheet"), QStringLiteral("routeBarrier"))->opacity(), 1);

  // A page pushed over the sheet: the sheet and the page beneath slide
  // away and are then no longer drawn.
  navigator->push(RouteSpec::page(QStringLiteral("top"), testView("TextPage.qml")));
  ASSERT_TRUE(moving());
  EXPECT_TRUE(entry("home")->isVisible()) << "drawn while it slides away";
  awaitRest("covered");
  EXPECT_FALSE(entry("home")->isVisible());
  EXPECT_FALSE(entry("sheet")->isVisible());

  // A page replaced while it comes in: its replacement comes to rest.
  navigator->push(RouteSpec::page(QStringLiteral("brief"), testView("TextPage.qml")));
  ASSERT_TRUE(moving());
  navigator->replace(RouteSpec::page(QStringLiteral("swap"), testView("TextPage.qml")));
  ASSERT_TRUE(moving());
  awaitRest("replaced");
  EXPECT_EQ(entry("swap")->x(), 0);

  // A page or sheet that goes is out of the stack at once and moves out,
  // then is gone.
  for (const bool sheet : {false, true}) {
    SCOPED_TRACE(sheet ? "a sheet going" : "a page going");
    const QUrl view = testView(sheet ? "TestSheet.qml" : "TextPage.qml");
    const RouteId going = navigator->push(sheet ? RouteSpec::sheet(QStringLiteral("going"), view, std::make_unique<QObject>())
                                                : RouteSpec::page(QStringLiteral("going"), view));
    harness.settle();
    navigator->close(going);
    EXPECT_FALSE(harness.has(QStringLiteral("route:going")));
    ASSERT_TRUE(harness.has(QStringLiteral("leavingRoute")));
    EXPECT_TRUE(harness.visible(QStringLiteral("leavingRoute")));
    ASSERT_TRUE(moving());
    awaitRest("gone");
    harness.settle();
    EXPECT_FALSE(harness.has(QStringLiteral("leavingRoute")));
  }

  MotionSwitch::instance().setAnimationsEnabled(false);
  navigator->pop();
  EXPECT_FALSE(moving());
  EXPECT_EQ(entry("sheet")->x(), 0);
  MotionSwitch::instance().setAnimationsEnabled(true);
}

TEST_F(RouteHostTest, EscapePopsAPageUnlessItsVetoHolds) {
  bool veto = true;
  RouteSpec guarded = RouteSpec::page(QStringLiteral("guarded"), testView("TextPage.qml"));
  guarded.popVeto = [&veto] { return veto; };
  const RouteId id = navigator->push(std::move(guarded));
  harness.settle();
  harness.key(Qt::Key_Escape);
  EXPECT_TRUE(navigator->isActive(id));
  veto = false;
  harness.key(Qt::Key_Escape);
  EXPECT_FALSE(navigator->isActive(id));
  harness.key(Qt::Key_Escape);
  EXPECT_EQ(navigator->depth(), 1) << "the last page stays";
}

}  // namespace
}  // namespace qel
