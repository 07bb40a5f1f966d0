// The kit's controls close their own route through the real route host:
// once, and never the route beneath.
#include <QQuickItem>

#include <memory>

#include "app/shell/navigator/navigator.h"
#include "app/shell/product_qel.h"
#include "app/shell/shell_app_state.h"
#include "kit_fixture.h"

namespace qel {
namespace {

using testing::kitFixture;

struct Acts {
  int count = 0;
  int depthWhenActing = -1;
};

// The sheet's model: records when its action runs.
class SheetActions : public QObject {
  Q_OBJECT
 public:
  SheetActions(Navigator* navigator, Acts* acts) : navigator_(navigator), acts_(acts) {}
  Q_INVOKABLE void act() {
    ++acts_->count;
    acts_->depthWhenActing = navigator_->depth();
  }

 private:
  Navigator* navigator_;
  Acts* acts_;
};

class KitRoutes : public testing::KitTest {
 protected:
  KitRoutes() : KitTest("kit_routes") {
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness_.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                  {{QStringLiteral("navigator"), QVariant::fromValue(navigator_.get())}});
    navigator_->push(RouteSpec::page(QStringLiteral("first"), kitFixture("BlankPage.qml")));
    navigator_->push(RouteSpec::page(QStringLiteral("second"), kitFixture("BlankPage.qml")));
    navigator_->push(RouteSpec::sheet(QStringLiteral("sheet"), kitFixture("FrameSheet.qml"),
                                      std::make_unique<SheetActions>(navigator_.get(), &acts_)));
    harness_.settle();
  }
  // Taps the control, then taps the same place again once it is gone.
  void tapTwice(const char* name) {
    QQuickItem* control = harness_.itemIn("route:sheet", name);
    const QPointF where = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
    harness_.clickAt(where);
    harness_.clickAt(where);
  }

  std::unique_ptr<Navigator> navigator_ = std::make_unique<Navigator>();
  Acts acts_;
};

TEST_F(KitRoutes, TheCloseButtonClosesItsOwnSheetOnce) {
  ASSERT_EQ(navigator_->depth(), 3);
  harness_.grab(QStringLiteral("sheet-over-page"));
  tapTwice("sheetClose");
  EXPECT_EQ(navigator_->depth(), 2);
  EXPECT_EQ(navigator_->top()->name(), QStringLiteral("second"));
  EXPECT_EQ(acts_.count, 0);
}

TEST_F(KitRoutes, ASheetButtonClosesTheSheetBeforeItActs) {
  tapTwice("sheetAct");
  EXPECT_EQ(acts_.count, 1);
  EXPECT_EQ(acts_.depthWhenActing, 2);  // the sheet was gone already
  EXPECT_EQ(navigator_->depth(), 2);
  EXPECT_EQ(navigator_->top()->name(), QStringLiteral("second"));
}

// The application's root as the program draws it, with a sheet open. The
// root state outlives the view that binds to it.
class KitRootView : public ::testing::Test {
 protected:
  KitRootView() {
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness_.load(QStringLiteral("shell/RootView.qml"), {{QStringLiteral("shell"), QVariant::fromValue(&shell_)}});
    Navigator& navigator = shell_.navigator();
    navigator.push(RouteSpec::page(QStringLiteral("first"), kitFixture("BlankPage.qml")));
    navigator.push(RouteSpec::sheet(QStringLiteral("sheet"), kitFixture("FrameSheet.qml"),
                                    std::make_unique<SheetActions>(&navigator, &acts_)));
    harness_.settle();
  }
  void TearDown() override {
    SnackBars::instance().clear();
    MotionSwitch::instance().setAnimationsEnabled(true);
  }
  QRectF drawn(const char* name) {
    QQuickItem* item = harness_.item(QString::fromLatin1(name));
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  }

  testing::VirtualScheduler clock_;
  Scheduler::Override use_{clock_};
  ProductQel product_;
  ShellAppState shell_{product_};
  Acts acts_;
  testing::ViewHarness harness_{QStringLiteral("kit_root")};
};

// A notice shown while a sheet is open stands above the sheet, never over
// its buttons, at both window sizes.
TEST_F(KitRootView, ANoticeStandsClearOfTheOpenSheetsButtons) {
  SnackBars::instance().show(QStringLiteral("Не удалось распарсить конфиг / ссылку"));
  for (const QSize size : {QSize(testing::ViewHarness::kWidth, testing::ViewHarness::kHeight),
                           QSize(testing::ViewHarness::kMinimumWidth, testing::ViewHarness::kMinimumHeight)}) {
    SCOPED_TRACE(size.height());
    harness_.resize(size.width(), size.height());
    ASSERT_TRUE(harness_.visible(QStringLiteral("snackBar")));
    EXPECT_FALSE(drawn("snackBar").intersects(drawn("sheetAct")));
    EXPECT_LE(drawn("snackBar").bottom(), drawn("sheetCard").top());
    harness_.grab(QStringLiteral("notice-over-sheet-%1x%2").arg(size.width()).arg(size.height()));
  }
}

}  // namespace
}  // namespace qel

#include "kit_route_test.moc"
