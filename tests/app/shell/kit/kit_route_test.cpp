// The kit's controls close their own route through the real route host:
// once, and never the route beneath.
#include <QQuickItem>

#include <memory>

#include "app/shell/navigator/navigator.h"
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

}  // namespace
}  // namespace qel

#include "kit_route_test.moc"
