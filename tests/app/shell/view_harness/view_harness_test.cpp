// The harness loads the module's real views from app_logic and reports what
// a view test relies on: missing names throw, warnings fail, states render.
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/shell/product_qel.h"
#include "app/shell/shell_app_state.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

// The root view binds to the root state; no bootstrap runs here.
struct RootViewState {
  // ShellAppState takes the product at construction, so `product` must be declared first: members
  // are built in declaration order and destroyed in reverse, which keeps the product alive for as
  // long as `shell` exists.
  ProductQel product;
  ShellAppState shell{product};
  // The view gets a pointer to `shell` under the key "shell". Each test declares its state before
  // the harness, so the harness and its view are destroyed before the state they point at.
  QVariantMap properties() { return {{QStringLiteral("shell"), QVariant::fromValue(&shell)}}; }
};

TEST(ViewHarness, LoadsTheRootViewOfTheModuleInTheWindow) {
  RootViewState state;
  ViewHarness harness(QStringLiteral("view_harness"));
  QQuickItem* root = harness.load(QStringLiteral("shell/RootView.qml"), state.properties());
  // `load` returns the root item, and that same item can also be found by its objectName
  // "rootView".
  EXPECT_EQ(root, harness.item(QStringLiteral("rootView")));
  EXPECT_TRUE(harness.visible(QStringLiteral("rootView")));
  // Until `resize` is called, the root fills the harness's default size. The 420×640 resize below
  // shows that the root follows the window.
  EXPECT_EQ(root->width(), ViewHarness::kWidth);
  EXPECT_EQ(root->height(), ViewHarness::kHeight);
  harness.resize(420, 640);
  EXPECT_EQ(root->width(), 420);
  EXPECT_EQ(root->height(), 640);
}

TEST(ViewHarness, AMissingNameOrViewThrows) {
  RootViewState state;
  ViewHarness harness(QStringLiteral("view_harness"));
  // `find` throws even before any view is loaded. `has` (two lines below) is the form that answers
  // false instead of throwing.
  EXPECT_THROW(harness.find(QStringLiteral("rootView")), std::runtime_error);
  harness.load(QStringLiteral("shell/RootView.qml"), state.properties());
  EXPECT_FALSE(harness.has(QStringLiteral("noSuchControl")));
  EXPECT_THROW(harness.find(QStringLiteral("noSuchControl")), std::runtime_error);
  EXPECT_THROW(harness.read(QStringLiteral("rootView"), "noSuchProperty"), std::runtime_error);
  EXPECT_THROW(harness.load(QStringLiteral("shell/NoSuchView.qml")), std::runtime_error);
}

TEST(ViewHarness, AWarningWhileAViewIsLoadedFailsTheTest) {
  ViewHarness harness(QStringLiteral("view_harness"));
  // EXPECT_NONFATAL_FAILURE passes only if the statement records a nonfatal failure whose message
  // contains the given text. Here that failure has to come from the harness, because a plain
  // qWarning does not fail a test on its own.
  EXPECT_NONFATAL_FAILURE(qWarning("Unable to assign [undefined] to QColor"),
                          "Unable to assign [undefined] to QColor");
}

TEST(ViewHarness, GrabWritesTheStateUnderTheSuitesScreenshotFolder) {
  RootViewState state;
  ViewHarness harness(QStringLiteral("view_harness"));
  harness.load(QStringLiteral("shell/RootView.qml"), state.properties());
  // The folder name comes from the suite name given to the harness constructor ("view_harness"),
  // and the file name comes from the state passed to grab.
  const QString path = harness.grab(QStringLiteral("root"));
  EXPECT_TRUE(path.endsWith(QStringLiteral("/screenshots/view_harness/root.png")));
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  // Dividing by devicePixelRatio turns the image width into logical pixels, so the comparison with
  // kWidth also holds on a high-DPI screen.
  EXPECT_EQ(image.width() / image.devicePixelRatio(), ViewHarness::kWidth);
  EXPECT_EQ(image.pixelColor(10, 10), harness.color(QStringLiteral("rootView")));
}

}  // namespace
}  // namespace qel::testing
