// The main screen's life over the real connection controller: what starts
// and stops with it, the tray menu, the window's close, the return to the
// foreground and the logout.
#include "app/screens/main/main_screen_controller.h"

#include "app/screens/main/subscription_state.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/profile/regions_service.h"
#include "app/services/stats/stats_service.h"
#include "app/widgets/close_dialog/close_dialog_model.h"
#include "tests/app/screens/main/main_screen_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Opening adds one window listener and one tray listener, turns preventClose on, builds a
// four-entry tray menu and initialises the engine once. Closing must undo each of these.
TEST_F(MainScreenTest, ShowingTheScreenStartsItsPartsAndClosingItStopsThem) {
  openScreen();
  EXPECT_EQ(routeNames(), std::vector<QString>{QStringLiteral("/main")});
  EXPECT_TRUE(window.preventClose);
  EXPECT_EQ(window.listeners.size(), 1u);
  ASSERT_EQ(tray.listeners.size(), 1u);
  EXPECT_EQ(tray.calls, std::vector<std::string>{"init QEL"});
  ASSERT_EQ(tray.menu.size(), 4u);
  // Entries are keyed for clicks. The empty key and label mark the separator between disconnect
  // and quit.
  const std::vector<std::pair<QString, QString>> expected{{"show", "Открыть"},
                                                          {"disconnect", "Отключить VPN"},
                                                          {"", ""},
                                                          {"quit", "Выход"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tray.menu[i].key, expected[i].first);
    EXPECT_EQ(tray.menu[i].label, expected[i].second);
  }
  EXPECT_EQ(callsOf("initializeV2Ray"), 1u);
  EXPECT_TRUE(controller->mounted());
  // No version-check post is made because the fixture leaves that check off.
  EXPECT_EQ(backend.count("POST", "/v1/app/version-check"), 0u) << "the check is off here";
  ASSERT_TRUE(waitFor([&] { return eventCount("application.opened") == 1; }));

  // A weak pointer taken before the close shows afterwards whether anything still owns the
  // controller.
  std::weak_ptr<ConnectionController> lingering = controller;
  closeScreen();
  EXPECT_TRUE(window.listeners.empty());
  EXPECT_TRUE(tray.listeners.empty());
  EXPECT_FALSE(window.preventClose);
  // destroy is the tray's last call, made after its listener is gone.
  EXPECT_EQ(tray.calls.back(), "destroy");
  EXPECT_TRUE(lingering.expired()) << "nothing keeps the controller once the screen is gone";
}

TEST_F(MainScreenTest, WithoutATrayTheScreenStillStartsAndSaysSo) {
  // With no tray the init failure is logged, yet the controller still mounts.
  tray.available = false;
  openScreen();
  EXPECT_TRUE(hasLine("[TRAY] init failed: no system tray is available"));
  EXPECT_TRUE(controller->mounted());
}

TEST_F(MainScreenTest, TheTrayMenuShowsDisconnectsAndQuits) {
  openScreen();
  // Clearing window.calls keeps only the calls made from here on.
  window.calls.clear();
  // Minimise marks the window hidden for both the screen and its model.
  screen->onWindowMinimize();
  EXPECT_FALSE(screen->windowVisible());
  EXPECT_FALSE(model->windowVisible());
  // The tray's show entry shows and then focuses the window.
  tray.click("show");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(screen->windowVisible());
  EXPECT_TRUE(model->windowVisible());

  // A full disconnect even when nothing runs: the stop, then the state.
  engine.reset();
  scriptEngine();
  tray.click("disconnect");
  ASSERT_TRUE(waitFor([&] { return callsOf("getConnectionState") > 0; }));
  const auto& log = engine.log();
  const auto stop = std::find(log.begin(), log.end(), "stopV2Ray");
  ASSERT_NE(stop, log.end());
  // getConnectionState is searched only from the stop onward, so the state read must follow the
  // stop.
  EXPECT_NE(std::find(stop, log.end(), "getConnectionState"), log.end());

  // A key the menu does not have leaves the window untouched.
  tray.click("elsewhere");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));

  connectByTap();
  tray.calls.clear();
  // Quit takes the tunnel down first, then turns preventClose off and destroys the window and the
  // tray.
  tray.click("quit");
  ASSERT_TRUE(waitFor([&] { return !window.calls.empty() && window.calls.back() == "destroy"; }));
  EXPECT_FALSE(controller->connected()) << "the tunnel goes down before the window";
  EXPECT_EQ(tray.calls, std::vector<std::string>{"destroy"});
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus", "preventClose off", "destroy"}));
}

// Blur and minimise count as not visible, focus and restore as visible. The screen and the model
// must agree after each event, taken in this order.
TEST_F(MainScreenTest, FocusAndMinimiseDecideWhetherThePulseMayRun) {
  openScreen();
  struct Step {
    void (MainScreenController::*event)();
    bool visible;
  };
  const Step steps[] = {{&MainScreenController::onWindowBlur, false},
                        {&MainScreenController::onWindowFocus, true},
                        {&MainScreenController::onWindowMinimize, false},
                        {&MainScreenController::onWindowRestore, true}};
  for (const Step& step : steps) {
    (screen.data()->*step.event)();
    EXPECT_EQ(screen->windowVisible(), step.visible);
    EXPECT_EQ(model->windowVisible(), step.visible);
  }
}

TEST_F(MainScreenTest, ResumingLogsTheLifecycleAndReadsTheEngineState) {
  openScreen();
  // Settle lets any work from the non-resume states run before the engine call count is compared.
  for (const char* state : {"inactive", "hidden", "paused"}) screen->didChangeAppLifecycleState(state);
  const size_t before = callsOf("getConnectionState");
  Settle();
  EXPECT_EQ(callsOf("getConnectionState"), before) << "only a resume reads the engine";
  screen->didChangeAppLifecycleState(QStringLiteral("resumed"));
  ASSERT_TRUE(waitFor([&] { return callsOf("getConnectionState") > before; }));
  // Every state, resumed included, is logged under LIFECYCLE in arrival order.
  EXPECT_EQ(debugTexts("LIFECYCLE"), (std::vector<std::string>{"inactive", "hidden", "paused", "resumed"}));
}

// Close ------------------------------------------------------------------------

class CloseTest : public MainScreenTest {
 protected:
  // The dialog's answer, as its buttons give it (ticked first when asked).
  void answer(const char* action, bool remember) {
    ASSERT_TRUE(waitFor([&] { return topRoute()->name() == "close-dialog"; }));
    // A failed cast means the top route is not a close dialog, and the ASSERT ends the helper
    // there.
    auto* dialog = qobject_cast<CloseDialogModel*>(topRoute()->model());
    ASSERT_NE(dialog, nullptr);
    if (remember) dialog->toggleRemember();
    // choice turns the action name into the dialog's result, and close hands that result back as a
    // button tap would.
    topRoute()->close(dialog->choice(QString::fromLatin1(action)));
  }
  void dismiss() {
    ASSERT_TRUE(waitFor([&] { return topRoute()->name() == "close-dialog"; }));
    // A tap outside must be accepted by the route for the helper to pass.
    ASSERT_TRUE(topRoute()->dismiss(Route::TapOutside));
  }
  // Returns the remembered close choice, or nullopt when none was stored.
  std::optional<std::string> stored() { return preferences().getString(MainScreenController::kCloseActionKey); }
  bool lastCallIs(const std::string& call) { return !window.calls.empty() && window.calls.back() == call; }
};

TEST_F(CloseTest, TheFirstCloseAsksAndARememberedQuitNeverAsksAgain) {
  openScreen();
  connectByTap();
  window.calls.clear();
  window.requestClose();
  // Quit with remember ticked stores quit, waits for the disconnect, then turns preventClose off
  // and destroys the window.
  answer("quit", true);
  ASSERT_TRUE(waitFor([&] { return lastCallIs("destroy"); }));
  EXPECT_EQ(stored(), "quit");
  EXPECT_FALSE(controller->connected()) << "the disconnect is awaited before the window goes";
  EXPECT_EQ(tray.calls.back(), "destroy");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"preventClose off", "destroy"}));

  window.calls.clear();
  // Counting stops first shows that the remembered quit still stops the engine exactly once,
  // without a dialog.
  const size_t stops = callsOf("stopV2Ray");
  window.requestClose();
  ASSERT_TRUE(waitFor([&] { return lastCallIs("destroy"); }));
  EXPECT_NE(topRoute()->name(), "close-dialog") << "no second question";
  EXPECT_EQ(callsOf("stopV2Ray"), stops + 1);
}

// A logout, a shutdown or a termination request quits as the dialog's
// "quit" does, also while the dialog still asks; requests that come while
// the quit runs add no quit of their own.
TEST_F(CloseTest, AnEndRequestQuitsOnceEvenWhileTheDialogAsks) {
  openScreen();
  connectByTap();
  window.calls.clear();
  const size_t stops = callsOf("stopV2Ray");
  window.requestClose();
  ASSERT_TRUE(waitFor([&] { return topRoute()->name() == "close-dialog"; }));
  // Two end requests and one more close arrive while the dialog stands. Only one quit follows,
  // with a single stop and a single destroy.
  screen->onWindowEndRequest();
  screen->onWindowEndRequest();
  window.requestClose();
  ASSERT_TRUE(waitFor([&] { return lastCallIs("destroy"); }));
  EXPECT_FALSE(controller->connected()) << "the disconnect is awaited before the window goes";
  EXPECT_EQ(callsOf("stopV2Ray"), stops + 1);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"preventClose off", "destroy"}));
  // Ending this way chooses nothing, so no close action is stored.
  EXPECT_EQ(stored(), std::nullopt) << "nothing was chosen";
}

TEST_F(CloseTest, AnswersThatAreNotRememberedAskAgain) {
  // Three ways to leave the dialog without a remembered choice. Each must hide the window and
  // store nothing.
  enum class Answer { trayNotTicked, dismissed, dismissedAfterTicking };
  const std::pair<Answer, const char*> cases[] = {{Answer::trayNotTicked, "tray, not ticked"},
                                                  {Answer::dismissed, "dismissed"},
                                                  {Answer::dismissedAfterTicking, "dismissed after ticking"}};
  openScreen();
  for (const auto& [answerBy, name] : cases) {
    SCOPED_TRACE(name);
    window.calls.clear();
    window.requestClose();
    if (answerBy == Answer::trayNotTicked) {
      answer("tray", false);
    } else {
      ASSERT_TRUE(waitFor([&] { return topRoute()->name() == "close-dialog"; }));
      // Ticking remember and then dismissing still stores nothing.
      if (answerBy == Answer::dismissedAfterTicking)
        qobject_cast<CloseDialogModel*>(topRoute()->model())->toggleRemember();
      dismiss();
    }
    // Each pass hides without storing, so the next pass's close request raises the dialog again.
    ASSERT_TRUE(waitFor([&] { return lastCallIs("hide"); }));
    EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
    EXPECT_FALSE(stored().has_value()) << "nothing is stored";
    EXPECT_FALSE(screen->windowVisible());
    EXPECT_EQ(topRoute()->name(), "/main");
  }
}

TEST_F(CloseTest, ARememberedTrayHidesWithoutAskingAndTheTunnelStaysUp) {
  openScreen();
  connectByTap();
  window.requestClose();
  // Tray with remember stores tray. The second close hides at once, without a dialog, and the
  // tunnel stays connected.
  answer("tray", true);
  ASSERT_TRUE(waitFor([&] { return lastCallIs("hide"); }));
  EXPECT_EQ(stored(), "tray");
  window.calls.clear();
  window.requestClose();
  ASSERT_TRUE(waitFor([&] { return lastCallIs("hide"); }));
  EXPECT_EQ(topRoute()->name(), "/main");
  EXPECT_TRUE(controller->connected());
}

TEST_F(CloseTest, WithoutATrayIconTrayMinimisesSoTheWindowCanComeBack) {
  tray.available = false;
  openScreen();
  window.calls.clear();
  window.requestClose();
  // Without a tray icon, the tray answer minimises instead of hiding.
  answer("tray", true);
  ASSERT_TRUE(waitFor([&] { return lastCallIs("minimize"); }));
  EXPECT_EQ(window.calls, std::vector<std::string>{"minimize"});
  EXPECT_FALSE(screen->windowVisible());
}

// Requests that come while the question stands are that question: one
// answer, one minimise, and a later request asks anew.
TEST_F(CloseTest, RequestsWhileTheDialogStandsAskNothingMore) {
  tray.available = false;
  openScreen();
  window.calls.clear();
  // Three close requests before anything settles must share one dialog.
  for (int request = 0; request < 3; ++request) window.requestClose();
  Settle();
  // Counts close-dialog routes on the whole navigator stack, not only the top one.
  const auto dialogs = [&] {
    int n = 0;
    for (const Route* route : navigator.routes()) n += route->name() == "close-dialog";
    return n;
  };
  EXPECT_EQ(dialogs(), 1);
  dismiss();
  ASSERT_TRUE(waitFor([&] { return lastCallIs("minimize"); }));
  Settle();
  // After the dismissal no dialog remains and exactly one minimise was made.
  EXPECT_EQ(dialogs(), 0);
  EXPECT_EQ(window.calls, std::vector<std::string>{"minimize"});
  window.requestClose();
  // A request after the answer opens a fresh dialog.
  EXPECT_TRUE(waitFor([&] { return dialogs() == 1; }));
}

TEST_F(CloseTest, WithoutATrayARememberedTrayChoiceStillAsksSoTheWindowCanBeQuit) {
  tray.available = false;
  // Without a tray, a stored tray choice does not skip the dialog. The dialog offers no remember
  // and names no tray in its title or text.
  preferences().setString(MainScreenController::kCloseActionKey, "tray");
  openScreen();
  connectByTap();
  window.calls.clear();
  window.requestClose();
  ASSERT_TRUE(waitFor([&] { return topRoute()->name() == "close-dialog"; }));
  auto* dialog = qobject_cast<CloseDialogModel*>(topRoute()->model());
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->rememberOffered());
  EXPECT_FALSE(dialog->title().contains(QStringLiteral("трей")));
  EXPECT_FALSE(dialog->text().contains(QStringLiteral("трей")));
  answer("tray", true);
  ASSERT_TRUE(waitFor([&] { return lastCallIs("minimize"); }));
  EXPECT_EQ(stored(), "tray") << "nothing new is stored";
  EXPECT_TRUE(controller->connected());

  window.calls.clear();
  window.requestClose();
  // Quit without remember still quits: preventClose is turned off, the window is destroyed and the
  // tunnel is down.
  answer("quit", false);
  ASSERT_TRUE(waitFor([&] { return lastCallIs("destroy"); }));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"preventClose off", "destroy"}));
  EXPECT_FALSE(controller->connected());
}

// Logout ----------------------------------------------------------------------

TEST_F(MainScreenTest, LogoutWhileConnectedReportsTheEndWithTheTokenThenStopsBehindTheSignIn) {
  openScreen();
  connectByTap();
  // A CONNECTED status report keeps the session connected before the logout starts.
  sendStatus("CONNECTED", 4000, 1000);
  Settle();
  StatsService& stats = StatsService::instance();
  // The all-time disconnection count before logout; the logout must add exactly one.
  const int64_t endedBefore = stats.aggregate(StatsPeriod::all).disconnections;
  // Caching days here lets the test see the logout remove them.
  preferences().setInt(SubscriptionState::kCachedDaysKey, 12);

  // What the engine and the navigator hold when the stop arrives.
  std::vector<QString> routesAtStop;
  // The scripted stop records the routes at that moment, then reports DISCONNECTED both in
  // engineState and as a status, so the controller sees the stop finish.
  engine.on(kEngine, "stopV2Ray", [&](const uie::EncodableValue&, uie::MethodResult& result) {
    routesAtStop = routeNames();
    engineState = "DISCONNECTED";
    sendStatus("DISCONNECTED");
    result.Success(uie::EncodableValue());
  });
  engine.succeed(kEngine, "removeProfile", uie::EncodableValue());
  // The cleared backend record and the noted engine log size limit later checks to what the logout
  // itself does.
  backend.clearRecord();
  const size_t engineCalls = engine.log().size();

  // The logout runs as a detached, named task; the test waits on its effects.
  spawn(screen->_logout(), "test logout");
  ASSERT_TRUE(waitFor([&] { return backend.count("POST", "/v1/auth/logout") == 1; }));
  EXPECT_TRUE(hasLine("[AUTH-LOGOUT] reason=user_initiated"));
  EXPECT_EQ(routeNames(), std::vector<QString>{QStringLiteral("/login")});
  // Inside stopV2Ray only the sign-in route exists, so the navigation happens before the engine
  // stops.
  EXPECT_EQ(routesAtStop, std::vector<QString>{QStringLiteral("/login")}) << "the sign-in shows first";
  // screen.data() is null once the route that held the screen is gone.
  EXPECT_EQ(screen.data(), nullptr) << "the screen went with its route";
  std::vector<std::string> calls(engine.log().begin() + engineCalls, engine.log().end());
  const auto stop = std::find(calls.begin(), calls.end(), "stopV2Ray");
  ASSERT_NE(stop, calls.end());
  // Among the logout's own engine calls, removeProfile comes after stopV2Ray.
  EXPECT_NE(std::find(stop, calls.end(), "removeProfile"), calls.end());
  // The logout request carries the signed-in token, though the token is cleared afterwards.
  EXPECT_EQ(backend.requestsTo("POST", "/v1/auth/logout")[0].header("Authorization"), "Bearer a1");

  EXPECT_FALSE(accessToken().has_value());
  EXPECT_FALSE(preferences().contains(SubscriptionState::kCachedDaysKey));
  EXPECT_EQ(stats.aggregate(StatsPeriod::all).disconnections, endedBefore + 1);
  // Each disconnect event is sent exactly once and carries the old token.
  for (const char* type : {"application.tunnel.disconnected", "application.disconnected"}) {
    SCOPED_TRACE(type);
    size_t sent = 0;
    for (const auto& request : backend.requestsTo("POST", "/v1/analytics/save")) {
      if (Json::parse(request.body)["event"]["type"] != type) continue;
      ++sent;
      EXPECT_EQ(request.header("Authorization"), "Bearer a1");
    }
    EXPECT_EQ(sent, 1u);
  }

  // The controller is gone with the screen; a day passes in silence but for
  // the regions' own refresh.
  controller.reset();
  // Waiting for the logout's journal line makes the later counts start after it.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& entry : run(DebugLogService::instance().getLogs()))
      if (entry.url.find("/v1/auth/logout") != std::string::npos) return true;
    return false;
  })) << "the logout's journal line is written";
  const size_t callsAfter = engine.log().size();
  const size_t entriesAfter = run(DebugLogService::instance().getLogs()).size();
  backend.clearRecord();
  // Over a day of stepped time there is no engine call and no journal entry, and only regions
  // requests reach the backend.
  step(24h, 10min);
  EXPECT_EQ(engine.log().size(), callsAfter);
  EXPECT_EQ(run(DebugLogService::instance().getLogs()).size(), entriesAfter);
  for (const auto& request : backend.requests()) EXPECT_EQ(request.route, "/v1/connection/regions") << request.path;
}

TEST_F(MainScreenTest, LogoutWhileDisconnectedSendsNoDisconnectEvents) {
  openScreen();
  // Without a connection the logout sends no disconnect events, but the profile is still removed
  // from the engine once.
  engine.succeed(kEngine, "removeProfile", uie::EncodableValue());
  backend.clearRecord();
  spawn(screen->_logout(), "test logout");
  ASSERT_TRUE(waitFor([&] { return backend.count("POST", "/v1/auth/logout") == 1; }));
  EXPECT_EQ(routeNames(), std::vector<QString>{QStringLiteral("/login")});
  EXPECT_EQ(eventCount("application.disconnected"), 0u);
  EXPECT_EQ(eventCount("application.tunnel.disconnected"), 0u);
  EXPECT_EQ(callsOf("removeProfile"), 1u);
}

// A session the backend no longer takes signs out as a logout does: the
// next user to sign in gets a profile of their own, not the fresh copy of
// the one before.
TEST_F(MainScreenTest, AForcedSignOutForgetsTheProfileOfTheUserBefore) {
  openScreen();
  const ProfileCacheService& profiles = ProfileCacheService::instance();
  ASSERT_TRUE(waitFor([&] { return profiles.profile() && profiles.profile()->userId == "user-1"; }));
  // An AUTH_REQUIRED error from the engine on connect forces a sign-out. The sign-out must clear
  // the cached profile both in memory and in preferences.
  startError = EngineError{"AUTH_REQUIRED", "sign in again", {}};
  controller->_onConnectTapped();
  ASSERT_TRUE(waitFor([&] { return routeNames() == std::vector<QString>{QStringLiteral("/login")}; }));
  EXPECT_FALSE(profiles.profile());
  EXPECT_FALSE(preferences().contains(ProfileCacheService::kValueKey));

  // The backend now answers with another user, and the start error is cleared so the next screen
  // connects normally.
  backend.setDefault("GET", "/v1/auth/profile", {200, R"({"user":{"id":"user-2","providers":[]}})"});
  startError.reset();
  signIn("a2", "r2");
  backend.clearRecord();
  openScreen();
  ASSERT_TRUE(waitFor([&] { return profiles.profile() && profiles.profile()->userId == "user-2"; }));
  // Exactly one profile fetch follows the new sign-in.
  EXPECT_EQ(backend.count("GET", "/v1/auth/profile"), 1u);
}

}  // namespace
}  // namespace qel::testing
