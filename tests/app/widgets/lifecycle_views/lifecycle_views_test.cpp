// The close dialog, the failure sheets and the update prompt drawn by the
// real route host over a page: their texts, clicks by objectName, what each
// button hands back or does, and their gallery at both window sizes.
#include <QQuickItem>

#include <memory>
#include <string>
#include <vector>

#include "app/services/api/api_test_support.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/shell_palette.h"
#include "app/shell/navigator/navigator.h"
#include "app/widgets/close_dialog/close_dialog_model.h"
#include "app/widgets/failure_sheets/failure_sheet_model.h"
#include "app/widgets/update_prompt/update_prompt_model.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

// Each test gets the real route host with a "/main" page at the bottom. Dialogs and sheets are
// pushed on top of that page, so a navigator depth of 1 means only the page is left.
class LifecycleViewsTest : public ::testing::Test {
 protected:
  LifecycleViewsTest() {
    // MotionSwitch is a process-wide singleton. Animations are turned off so that routes appear
    // and close at once, and the destructor turns them back on so later suites are not affected.
    MotionSwitch::instance().setAnimationsEnabled(false);
    // The harness gets a raw pointer to the navigator. The navigator member is declared before the
    // harness, so it is destroyed after the harness and its view.
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    navigator->push(RouteSpec::page(QStringLiteral("/main"),
                                    basePageUrl()));
    harness.settle();
  }
  ~LifecycleViewsTest() override { MotionSwitch::instance().setAnimationsEnabled(true); }

  // Builds the scope string that itemIn searches. For example, in("close-dialog") gives
  // "route:close-dialog".
  QString in(const char* route) const { return QStringLiteral("route:") + QString::fromLatin1(route); }
  // Both window sizes; the smaller one is the window's minimum.
  void gallery(const QString& state) {
    // Grabs the state at the default size and at 420×640 (saved with a "_min" suffix). It then
    // returns to the default size so later clicks and layout checks see the window the test
    // started with.
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
    harness.settle();
    harness.grab(state);
    harness.resize(420, 640);
    harness.settle();
    harness.grab(state + QStringLiteral("_min"));
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
    harness.settle();
  }
  // Every item of the route lies inside the window.
  void expectInside(const char* route, const QStringList& names) {
    for (const QString& name : names) {
      QQuickItem* item = harness.itemIn(in(route), name);
      // mapRectToScene turns the item's local box into window coordinates. Each edge is then
      // checked against 0 and the window's width or height, and the item's name is printed with
      // any failure.
      const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      EXPECT_GE(box.top(), 0) << name.toStdString();
      EXPECT_LE(box.bottom(), harness.window().height()) << name.toStdString();
      EXPECT_GE(box.left(), 0) << name.toStdString();
      EXPECT_LE(box.right(), harness.window().width()) << name.toStdString();
    }
  }
  // Sheets are laid out from their content: click once the control is in place.
  void press(const char* name) {
    const QString objectName = QString::fromLatin1(name);
    // The loop waits until the control has a height and its bottom edge lies within the window. A
    // click made while a sheet is still sizing itself could land elsewhere. A failed ASSERT here
    // leaves only this helper, not the test that called it.
    ASSERT_TRUE(RunUntil([&] {
      QQuickItem* item = harness.item(objectName);
      const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      return box.bottom() <= harness.window().height() && box.height() > 0;
    })) << name;
    harness.click(objectName);
    harness.settle();
  }
  std::vector<QString> routes() const {
    std::vector<QString> names;
    // The names are listed in the order the navigator returns its routes. With only the page left,
    // the list is exactly {"/main"}.
    for (Route* r : navigator->routes()) names.push_back(r->name());
    return names;
  }

  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  ViewHarness harness{QStringLiteral("lifecycle")};
  // The launcher records the URLs it is asked to open, so tests can count launches.
  RecordingUrlLauncher launcher;
};

// closeDialogRoute(true) is the variant with a tray. The tick's opacity shows the remember state:
// 0 before the row is pressed and 1 after.
TEST_F(LifecycleViewsTest, TheCloseDialogHandsBackTheChoiceAndWhetherToRememberIt) {
  auto result = start(navigator->pushForResult(closeDialogRoute(true)));
  harness.settle();
  EXPECT_EQ(harness.text("closeDialogTitle"), QStringLiteral("Свернуть QEL в трей?"));
  EXPECT_EQ(harness.text("closeDialogText"),
            QStringLiteral("VPN продолжит работать в фоне. Иконка останется в трее — оттуда можно открыть "
                           "приложение или отключить VPN."));
  EXPECT_EQ(harness.accessibleName("rememberRow"), QStringLiteral("Запомнить выбор"));
  EXPECT_EQ(harness.accessibleName("trayButton"), QStringLiteral("Свернуть в трей"));
  EXPECT_EQ(harness.accessibleName("quitButton"), QStringLiteral("Выйти из приложения"));
  EXPECT_EQ(harness.read("rememberTick", "opacity").toDouble(), 0.0);
  gallery(QStringLiteral("close_dialog"));
  expectInside("close-dialog", {"closeDialogTitle", "rememberRow", "trayButton", "quitButton"});

  press("rememberRow");
  EXPECT_EQ(harness.read("rememberTick", "opacity").toDouble(), 1.0);
  EXPECT_EQ(harness.color("rememberBox"), ShellPalette::instance().accent());
  gallery(QStringLiteral("close_dialog_ticked"));

  press("quitButton");
  ASSERT_TRUE(finish(result));
  // The choice is read from the value the route handed back: a quit with remember set, because the
  // row was pressed first.
  const auto choice = CloseDialogModel::choiceOf(*result->value);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->action, QStringLiteral("quit"));
  EXPECT_TRUE(choice->remember);
}

TEST_F(LifecycleViewsTest, WithoutATrayTheCloseDialogOffersMinimisingOrQuittingAndPromisesNoTray) {
  auto result = start(navigator->pushForResult(closeDialogRoute(false)));
  harness.settle();
  EXPECT_EQ(harness.text("closeDialogTitle"), QStringLiteral("Свернуть QEL?"));
  EXPECT_EQ(harness.text("closeDialogText"),
            QStringLiteral("VPN продолжит работать в фоне, а окно свернётся. Чтобы отключить VPN и закрыть "
                           "приложение, выбери «Выйти из приложения»."));
  // Both the accessible name and the visible text are checked, because a control may carry the
  // word in only one of them.
  for (const char* name : {"closeDialogTitle", "closeDialogText", "trayButton", "quitButton"})
    EXPECT_FALSE(harness.accessibleName(name).contains(QStringLiteral("трей")) ||
                 harness.text(name).contains(QStringLiteral("трей")))
        << name;
  // With no tray, the row is hidden and the resulting choice has remember false (checked below).
  EXPECT_FALSE(harness.visible("rememberRow")) << "a minimise is never remembered without a tray";
  EXPECT_EQ(harness.accessibleName("trayButton"), QStringLiteral("Свернуть"));
  EXPECT_EQ(harness.accessibleName("quitButton"), QStringLiteral("Выйти из приложения"));
  gallery(QStringLiteral("close_dialog_without_tray"));
  expectInside("close-dialog", {"closeDialogTitle", "closeDialogText", "trayButton", "quitButton"});

  press("trayButton");
  ASSERT_TRUE(finish(result));
  const auto choice = CloseDialogModel::choiceOf(*result->value);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->action, QStringLiteral("tray"));
  EXPECT_FALSE(choice->remember);
}

TEST_F(LifecycleViewsTest, ATapOnTheBarrierDismissesTheCloseDialogWithoutAChoice) {
  auto result = start(navigator->pushForResult(closeDialogRoute(true)));
  harness.settle();
  press("rememberRow");
  // Point (10,10) lies outside the dialog, on its barrier. The remember row pressed just before
  // does not turn the dismissal into a choice.
  harness.clickAt({10, 10});
  ASSERT_TRUE(finish(result));
  EXPECT_FALSE(CloseDialogModel::choiceOf(*result->value).has_value());
  EXPECT_EQ(routes(), std::vector<QString>{QStringLiteral("/main")});
}

TEST_F(LifecycleViewsTest, TheConnectionErrorSheetClosesBeforeEachAction) {
  std::vector<std::string> acted;
  // Each callback records its name and whether the sheet had already closed when it ran (depth 1
  // means only the page remains). The name is captured by value and the list by reference.
  auto record = [&](const char* name) {
    return [&acted, name, this] {
      acted.push_back(std::string(name) + (navigator->depth() == 1 ? " after closing" : " while open"));
    };
  };
  navigator->push(connectionErrorSheet({{QStringLiteral("chooseServer"), record("chooseServer")},
                                        {QStringLiteral("reconnect"), record("reconnect")},
                                        {QStringLiteral("support"), record("support")}}));
  harness.settle();
  EXPECT_EQ(harness.text("sheetTitle"), QStringLiteral("НЕ УДАЛОСЬ ПОДКЛЮЧИТЬСЯ"));
  EXPECT_EQ(harness.accessibleName("connectionErrorText"),
            QStringLiteral("Попробуй переподключиться или выбрать другой сервер. Если не помогло — напиши нам в "
                           "поддержку"));
  EXPECT_EQ(harness.accessibleName("chooseServerButton"), QStringLiteral("ВЫБРАТЬ СЕРВЕР"));
  EXPECT_EQ(harness.accessibleName("reconnectButton"), QStringLiteral("ПЕРЕПОДКЛЮЧИТЬСЯ"));
  gallery(QStringLiteral("connection_error"));
  expectInside("connection-error", {"sheetTitle", "connectionErrorText", "chooseServerButton", "reconnectButton"});

  // The signal is invoked directly, just as a link click in the text would. The support link runs
  // while the sheet is still open, unlike the reconnect button, which runs after closing.
  QMetaObject::invokeMethod(harness.item(QStringLiteral("connectionErrorText")), "linkActivated",
                            Q_ARG(QString, QStringLiteral("support")));
  EXPECT_EQ(acted, std::vector<std::string>{"support while open"});
  press("reconnectButton");
  EXPECT_EQ(acted, (std::vector<std::string>{"support while open", "reconnect after closing"}));
  EXPECT_EQ(routes(), std::vector<QString>{QStringLiteral("/main")});
}

TEST_F(LifecycleViewsTest, TheManualModeSheetWithAndWithoutTheServerChoice) {
  int automatic = 0;
  navigator->push(manualModeErrorSheet({{QStringLiteral("automaticServer"), [&] { ++automatic; }},
                                        {QStringLiteral("otherServer"), [] {}}}));
  harness.settle();
  EXPECT_EQ(harness.text("sheetText"),
            QStringLiteral("Этот сервер недоступен. Попробуй автоматический выбор сервера или выбери другой."));
  EXPECT_EQ(harness.accessibleName("automaticServerButton"), QStringLiteral("АВТОМАТИЧЕСКИЙ СЕРВЕР"));
  EXPECT_EQ(harness.accessibleName("otherServerButton"), QStringLiteral("ВЫБРАТЬ ДРУГОЙ СЕРВЕР"));
  gallery(QStringLiteral("manual_mode_error"));
  press("automaticServerButton");
  EXPECT_EQ(automatic, 1);

  // The second sheet is given only the automaticServer action, and it has no "other server"
  // button.
  navigator->push(manualModeErrorSheet({{QStringLiteral("automaticServer"), [] {}}}));
  harness.settle();
  EXPECT_FALSE(harness.has("otherServerButton"));
  EXPECT_TRUE(harness.has("automaticServerButton"));
}

TEST_F(LifecycleViewsTest, TheSubscriptionEndedSheetRenewsAfterClosingAndItsCrossOnlyCloses) {
  std::vector<std::string> acted;
  // Records whether the renew action ran after the sheet had closed.
  auto renew = [&] { acted.push_back(navigator->depth() == 1 ? "renew after closing" : "renew while open"); };
  navigator->push(subscriptionEndedSheet({{QStringLiteral("renew"), renew}}));
  harness.settle();
  EXPECT_EQ(harness.text("sheetTitle"), QStringLiteral("Подписка закончилась"));
  EXPECT_EQ(harness.text("sheetText"), QStringLiteral("Продли подписку — и снова в деле"));
  EXPECT_EQ(harness.accessibleName("subscriptionRenewButton"), QStringLiteral("Продлить подписку"));
  EXPECT_EQ(harness.read("sheetBadgeIcon", "tint").value<QColor>(), ShellPalette::instance().accent());
  gallery(QStringLiteral("subscription_ended"));
  expectInside("subscription-ended", {"sheetClose", "sheetBadge", "sheetTitle", "sheetText", "subscriptionRenewButton"});
  press("subscriptionRenewButton");
  EXPECT_EQ(acted, std::vector<std::string>{"renew after closing"});

  navigator->push(subscriptionEndedSheet({{QStringLiteral("renew"), renew}}));
  harness.settle();
  // The cross only closes the sheet. The list still holds only the first renew.
  press("sheetClose");
  EXPECT_EQ(acted, std::vector<std::string>{"renew after closing"});
  EXPECT_EQ(routes(), std::vector<QString>{QStringLiteral("/main")});
}

TEST_F(LifecycleViewsTest, TheUpdatePromptOpensItsLinkAndOnlyAnOptionalOneCloses) {
  struct Case {
    const char* state;
    bool required;
  };
  // One pass covers the optional prompt and one the required prompt. Each pass clears the launcher
  // and must leave only "/main" behind for the next.
  for (const Case c : {Case{"update_prompt", false}, Case{"update_prompt_required", true}}) {
    SCOPED_TRACE(c.state);
    launcher.launched.clear();
    int skipped = 0;
    UpdatePromptModel::Actions actions;
    // Opening the link goes through the recording launcher, so the test can count launches.
    actions.openLink = [this] { launcher.launch(QUrl(QStringLiteral("https://get.example/qel"))); };
    actions.skipVersion = [&skipped] { ++skipped; };
    navigator->push(updatePromptRoute(
        std::make_unique<UpdatePromptModel>(c.required, "2.0.0", std::nullopt, std::move(actions))));
    harness.settle();
    EXPECT_EQ(harness.text("sheetTitle"), QStringLiteral("У НАС ВЫШЛО\nОБНОВЛЕНИЕ"));
    EXPECT_EQ(harness.text("sheetText"),
              QStringLiteral("Доступна новая версия 2.0.0. Обновись, чтобы получить последние улучшения."));
    // The cross and the "later" button are shown only for an optional update.
    EXPECT_EQ(harness.visible("sheetClose"), !c.required);
    EXPECT_EQ(harness.visible("laterButton"), !c.required);
    EXPECT_EQ(harness.accessibleName("updateButton"), QStringLiteral("ОБНОВИТЬ"));
    gallery(QString::fromLatin1(c.state));
    expectInside("update-prompt", {"sheetTitle", "sheetText", "updateButton"});

    // Escape closes the optional prompt, leaving 1 route. It leaves the required prompt in place,
    // giving 2 routes.
    harness.key(Qt::Key_Escape);
    harness.settle();
    EXPECT_EQ(routes().size(), c.required ? 2u : 1u);
    // The optional prompt is already gone, so its pass ends here.
    if (!c.required) continue;
    press("updateButton");
    EXPECT_EQ(launcher.launched.size(), 1u);
    EXPECT_EQ(routes().size(), 2u) << "a required update stays after its link";
    // The required prompt has no button that closes it, so the test pops it itself before the next
    // pass.
    navigator->pop();
    harness.settle();
  }

  int skipped = 0;
  UpdatePromptModel::Actions actions;
  actions.skipVersion = [&skipped] { ++skipped; };
  navigator->push(updatePromptRoute(
      std::make_unique<UpdatePromptModel>(false, "2.0.0", std::nullopt, std::move(actions))));
  harness.settle();
  // The "later" button calls skipVersion exactly once and closes the prompt.
  press("laterButton");
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(routes(), std::vector<QString>{QStringLiteral("/main")});
}

}  // namespace
}  // namespace qel::testing
