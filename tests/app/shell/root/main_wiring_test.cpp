// The real "/main" route as the root view builds it: each control of the
// main screen reaches the surface it opens. The root state and view run
// offscreen over the loopback backend and a scripted tunnel engine, in
// virtual time, inside a private network namespace (the screen's probes
// aim at outside addresses, which do not exist there).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <string>
#include <tuple>
#include <utility>

#include "app/services/auth/auth_service.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/storage/secret_store.h"
#include "app/shell/kit/motion_switch.h"
#include "tests/app/shell/root/wired_root.h"

namespace qel::testing {
namespace {

std::string subscriptionReply(int daysLeft) {
  return R"({"subscription_id":"sub-1","days_left":)" + std::to_string(daysLeft) + "}";
}

class MainWiringTest : public WiredRootTest {
 protected:
  void SetUp() override {
    WiredRootTest::SetUp();
    if (IsSkipped()) return;
    MotionSwitch::instance().setAnimationsEnabled(false);
    backend.setDefault("GET", "/v1/subscription", {200, subscriptionReply(12)});
    Await(SecretStore::instance().write(AuthService::kAccessToken, "acc-1"));
    Await(SecretStore::instance().write(AuthService::kRefreshToken, "ref-1"));
  }

  void TearDown() override {
    WiredRootTest::TearDown();
    MotionSwitch::instance().setAnimationsEnabled(true);
  }

  // The bootstrap shows "/main" with its subscription loaded.
  void start() {
    startRoot(QStringLiteral("main_wiring"));
    // The version check's sheet may already stand over it.
    ASSERT_EQ(running->names().value(0), QStringLiteral("/main"));
    ASSERT_TRUE(until([&] { return screen()->toggleEnabled(); }));
    // The bootstrap hands the stored tokens to the host; that ends before
    // the root state goes.
    ASSERT_TRUE(until([&] { return !engine.argumentsOf("saveAuth").empty(); }));
  }

  // What the client's fail-over would report about the backend.
  void report(ApiConnectivityState state) {
    const_cast<ConnectivityNotifier&>(running->shell.apiClient().connectivity()).set(state);
  }
  QQuickItem* inRoute(const QString& route, const char* name) {
    return view().itemIn(QStringLiteral("route:") + route, name);
  }
};

TEST_F(MainWiringTest, ANetworkConnectFailureShowsTheBlockedPageAndTheBackendsStateTheOverlay) {
  engine.on(kEngine, "startV2Ray", [](const uie::EncodableValue&, uie::MethodResult& result) {
    result.Error("libxray_failed", "no route to the node",
                 uie::EncodableMap{{uie::EncodableValue("kind"), uie::EncodableValue("network")}});
  });
  backend.setDefault("POST", "/v1/connection/auto",
                     {200, R"({"result":{"details":[{"vless":"{}","node":{"node_id":"n1"}}]}})"});
  start();
  view().click("qel.connect");
  ASSERT_TRUE(topIs("server-blocked"));
  EXPECT_TRUE(inRoute("server-blocked", "blockedRetry")->isVisible());
  view().click("blockedRetry");
  ASSERT_TRUE(topIs("server-blocked")) << "the retry connects again and fails the same way";

  for (const auto& [state, shown, gallery] :
       {std::tuple{ApiConnectivityState::noInternet, "noInternetRetry", "overlay-no-internet"},
        std::tuple{ApiConnectivityState::regularBlocked, "blockedRetry", "overlay-blocked"},
        std::tuple{ApiConnectivityState::whitelistBlocked, "blockedRetry", "overlay-whitelist"}}) {
    SCOPED_TRACE(gallery);
    report(state);
    ASSERT_TRUE(topIs("/connectivity_overlay"));
    EXPECT_TRUE(inRoute("/connectivity_overlay", shown)->isVisible());
    EXPECT_EQ(running->names().count(QStringLiteral("/connectivity_overlay")), 1);
    view().grabBothSizes(QString::fromLatin1(gallery));
  }
  report(ApiConnectivityState::ok);
  EXPECT_TRUE(topIs("server-blocked")) << "a reachable backend takes the overlay away";
}

TEST_F(MainWiringTest, TheOrbWithoutDaysOpensTheEndedSheetWhoseButtonOpensTheTariffs) {
  backend.setDefault("GET", "/v1/subscription", {200, subscriptionReply(0)});
  start();
  view().click("qel.connect");
  ASSERT_TRUE(topIs("subscription-ended"));
  EXPECT_TRUE(engine.argumentsOf("startV2Ray").empty());
  view().click("subscriptionRenewButton");
  ASSERT_TRUE(topIs("tariff-selector"));
  EXPECT_FALSE(running->names().contains(QStringLiteral("subscription-ended")));
  EXPECT_EQ(inRoute("tariff-selector", "tariffDays")->property("text").toString(), QStringLiteral("0 ДНЕЙ"));
}

TEST_F(MainWiringTest, TheAvailabilityCardOpensTheCheckPageWhoseResultsTheCardShows) {
  start();
  view().click("availabilityCard");
  ASSERT_TRUE(topIs("availability"));
  // Nothing answers from the namespace: every service is unreachable.
  ASSERT_TRUE(until([&] { return screen()->availTitle() == QStringLiteral("Нет подключения"); }));
  EXPECT_EQ(inRoute("availability", "availabilityCount")->property("text").toString(),
            QStringLiteral("0 из 7 доступны"));
  view().click("availabilityBack");
  ASSERT_TRUE(topIs("/main"));
  EXPECT_EQ(view().text("availabilityTitle"), QStringLiteral("Нет подключения"));
}

TEST_F(MainWiringTest, TheMenuButtonOpensTheDrawerWhoseLogsLineOpensTheSendLogsSheet) {
  start();
  view().click("qel.menuButton");
  ASSERT_TRUE(topIs("menu-drawer"));
  EXPECT_EQ(inRoute("menu-drawer", "balanceDays")->property("text").toString(), QStringLiteral("12 ДНЕЙ"));
  const size_t profileLoads = backend.count("GET", "/v1/auth/profile");
  QMetaObject::invokeMethod(topModel(), "sendLogs");
  ASSERT_TRUE(topIs("/send-logs"));
  EXPECT_TRUE(inRoute("/send-logs", "sendLogsSend")->isVisible());

  running->shell.navigator().pop();
  ASSERT_TRUE(topIs("menu-drawer"));
  view().click("menuClose");
  ASSERT_TRUE(topIs("/main"));
  EXPECT_TRUE(until([&] { return backend.count("GET", "/v1/auth/profile") > profileLoads; }))
      << "the profile is reloaded when the drawer closes";
}

TEST_F(MainWiringTest, AVersionWithItsInstallerAndChecksumShowsTheInstallerSheet) {
  backend.setDefault("POST", "/v1/app/version-check",
                     {200, R"({"update_available":true,"version":"9.9.9","apk_link":"https://get.example/qel.exe",)"
                           R"("sha256":"ab12","summary":"Новое."})"});
  start();
  ASSERT_TRUE(topIs("windows-update"));
  EXPECT_TRUE(inRoute("windows-update", "updatePrimary")->isVisible());
  EXPECT_TRUE(inRoute("windows-update", "updateClose")->isVisible()) << "an optional update may be closed";
}



// A Telegram sign-in leaves the welcome page beneath the success page and
// then beneath the main screen; neither key shows it again.
TEST_F(MainWiringTest, AfterATelegramSignInNeitherEscapeNorAltLeftShowsTheWelcomePage) {
  Await(SecretStore::instance().remove(AuthService::kAccessToken));
  backend.setDefault("POST", "/v1/auth/telegram/session/subscribe",
                     {200, R"({"status":"SESSION_UPDATE_STATUS_SUCCESS",)"
                           R"("result":{"token_pair":{"access_token":"acc-2","refresh_token":"ref-2"}}})"});
  startRoot(QStringLiteral("main_wiring"));
  view().click("welcomeTelegramButton");
  ASSERT_TRUE(topIs("auth-success"));
  const auto keys = {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_Left, Qt::AltModifier}};
  for (const auto& [key, modifiers] : keys) view().key(key, modifiers);
  view().settle();
  EXPECT_EQ(running->names(), (QStringList{"/login", "auth-success"}));
  EXPECT_TRUE(inRoute("auth-success", "successContinue")->isVisible());

  view().click("successContinue");
  ASSERT_TRUE(topIs("/main"));
  // The screen's first availability check ends before the test does: a
  // name lookup still running when the process ends takes it down.
  ASSERT_TRUE(until([] {
    for (const DebugLogEntry& entry : Await(DebugLogService::instance().getLogs()))
      if (entry.url.rfind("done ok=", 0) == 0) return true;
    return false;
  }));
  for (const auto& [key, modifiers] : keys) view().key(key, modifiers);
  view().settle();
  EXPECT_EQ(running->names(), (QStringList{"/login", "/main"}));
  EXPECT_TRUE(inRoute("/main", "qel.connect")->isVisible());
  EXPECT_FALSE(inRoute("/login", "welcomeTelegramButton")->isVisible());
}


// Without a tray the close dialog's "no" minimises. A held Alt+F4 asks to
// close again and again while the dialog stands: one question, and once it
// is answered by Escape the restored window takes its first tap.
TEST_F(MainWiringTest, RepeatedCloseRequestsAskOnceAndTheRestoredWindowTakesItsFirstTap) {
  start();
  ASSERT_FALSE(running->shell.tray().shown());
  QQuickWindow& window = view().window();
  running->shell.window().attach(window);
  for (int request = 0; request < 3; ++request) window.close();
  ASSERT_TRUE(topIs("close-dialog"));
  view().settle();
  EXPECT_EQ(running->names(), (QStringList{"/main", "close-dialog"}));
  EXPECT_TRUE(window.isVisible()) << "a close request only asks";

  view().key(Qt::Key_Escape);
  ASSERT_TRUE(until([&] { return window.windowState() == Qt::WindowMinimized; }));
  EXPECT_EQ(running->names(), QStringList{"/main"});
  window.showNormal();
  view().settle();
  view().click("qel.menuButton");
  EXPECT_TRUE(topIs("menu-drawer"));
}

}  // namespace
}  // namespace qel::testing
