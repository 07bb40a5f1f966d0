// Pictures of the kit for a person to look at:
// build/screenshots/kit_gallery/<state>.png.
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/shell/shell_strings.h"
#include "kit_fixture.h"

namespace qel {
namespace {

using testing::kitFixture;

// Still pictures: nothing moves.
class KitGallery : public testing::KitTest {
 protected:
  KitGallery() : KitTest("kit_gallery") {}
  void SetUp() override { MotionSwitch::instance().setAnimationsEnabled(false); }
};

TEST_F(KitGallery, Elements) {
  harness_.loadUrl(kitFixture("KitGallery.qml"));
  SnackBars::instance().show(ShellStrings::winUpdateNetworkFailedText());
  harness_.grab(QStringLiteral("elements"));
  harness_.resize(420, 640);
  harness_.grab(QStringLiteral("elements-420x640"));
}

TEST_F(KitGallery, SheetFrame) {
  harness_.loadUrl(kitFixture("SheetGallery.qml"));
  harness_.grab(QStringLiteral("sheet"));
  harness_.resize(420, 640);
  harness_.grab(QStringLiteral("sheet-420x640"));
}

}  // namespace
}  // namespace qel
