// The notifications prompt on the real route host: its texts, and that
// either answer, pressed once or twice, leads to "/main" exactly once;
// "НЕ СЕЙЧАС" stores its answer before it leaves.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>

#include <optional>

#include "app/screens/notifications/notifications_permission_route.h"
#include "app/screens/notifications/notifications_permission_screen.h"
#include "app/services/profile/push_service.h"
#include "app/services/storage/preferences.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

// Prefix that itemIn uses to find items inside the prompt's route.
const QString kPrompt = QStringLiteral("route:/notifications-permission");

class NotificationsPromptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication<QGuiApplication>(); }
  // The "/main" builder counts builds and records the pre-permission flag at build time, so a test
  // can tell whether the answer was stored before leaving.
  NotificationsPromptTest() {
    MotionSwitch::instance().setAnimationsEnabled(false);
    navigator.table().add(RouteTable::kMain, [this](const QVariant&) {
      ++mainBuilds;
      dismissedWhenLeaving = preferences.getBool(PushService::kPrePermissionShownKey);
      return RouteSpec::page({}, QUrl::fromLocalFile(QStringLiteral(QEL_NOTIFICATIONS_VIEWS "/MainStandIn.qml")));
    });
    addNotificationsPermissionRoute(navigator, push);
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(&navigator)}});
    // Clears the stack, so after leaving, "/main" is the only route.
    navigator.pushRemovingAll(navigator.table().build(RouteTable::kNotificationsPermission));
    harness.settle();
  }
  // Animations are turned back on for other suites sharing the process.
  ~NotificationsPromptTest() override { MotionSwitch::instance().setAnimationsEnabled(true); }

  NotificationsPermissionScreen& screen() {
    // Assumes the prompt is still on top; the cast yields null otherwise.
    return *qobject_cast<NotificationsPermissionScreen*>(navigator.top()->model());
  }
  // Two presses on the same spot, the second after the first was handled.
  void pressTwice(const QString& name) {
    QQuickItem* button = harness.itemIn(kPrompt, name);
    // The button centre in scene coordinates; both clicks land there even if the first one
    // navigates away.
    const QPointF where = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    harness.clickAt(where);
    harness.clickAt(where);
    harness.settle();
  }

  TempDir folder;
  // Declared after `folder`, so the folder exists when the preferences file path is built; `push`
  // likewise comes after `preferences`.
  Preferences preferences{QString::fromStdString((folder.path() / "preferences.ini").string())};
  PushService push{preferences};
  Navigator navigator;
  ViewHarness harness{QStringLiteral("notifications")};
  int mainBuilds = 0;
  // Empty until "/main" is built for the first time.
  std::optional<bool> dismissedWhenLeaving;
};

TEST_F(NotificationsPromptTest, ShowsThePromptsTexts) {
  EXPECT_EQ(navigator.top()->name(), "/notifications-permission");
  EXPECT_EQ(harness.text("notificationsTitle"), "ВКЛЮЧИ\nУВЕДОМЛЕНИЯ");
  EXPECT_EQ(harness.text("notificationsText"), "Расскажем об изменениях в работе сервиса и пришлём актуальные акции");
  EXPECT_EQ(harness.accessibleName("notificationsEnable"), "ВКЛЮЧИТЬ");
  EXPECT_EQ(harness.accessibleName("notificationsNotNow"), "НЕ СЕЙЧАС");
  EXPECT_TRUE(harness.visible("notificationsBullet0"));
  EXPECT_TRUE(harness.visible("notificationsBullet1"));
  harness.grab("prompt");
  harness.resize(420, 640);
  harness.grab("prompt-420x640");
}

TEST_F(NotificationsPromptTest, EnablePressedTwiceLeavesOnce) {
  pressTwice("notificationsEnable");
  EXPECT_EQ(mainBuilds, 1);
  EXPECT_EQ(navigator.depth(), 1);
  EXPECT_EQ(navigator.top()->name(), "/main");
  // Enabling leaves the pre-permission key unset.
  EXPECT_EQ(preferences.getBool(PushService::kPrePermissionShownKey), std::nullopt);
}

TEST_F(NotificationsPromptTest, NotNowStoresTheAnswerThenLeavesOnce) {
  pressTwice("notificationsNotNow");
  EXPECT_EQ(mainBuilds, 1);
  // The flag was already true when "/main" was built, so it was stored before leaving.
  EXPECT_EQ(dismissedWhenLeaving, std::optional<bool>(true));
  EXPECT_EQ(navigator.top()->name(), "/main");
}

TEST_F(NotificationsPromptTest, OnlyTheFirstAnswerCounts) {
  NotificationsPermissionScreen& prompt = screen();
  // The first answer marks the screen busy; the later enable and skip are ignored, and "/main" is
  // built once.
  prompt.skip();
  EXPECT_TRUE(prompt.busy());
  prompt.enable();
  prompt.skip();
  Settle();
  EXPECT_EQ(mainBuilds, 1);
  EXPECT_EQ(navigator.depth(), 1);
}

}  // namespace
}  // namespace qel::testing
