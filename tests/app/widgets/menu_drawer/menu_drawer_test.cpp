// The menu drawer on the real route host over the main backend client:
// provider rows and balance as shown, Telegram linking with its limit, the
// version gesture in virtual time, and where each row leads.
#include <QColor>

#include <string>
#include <utility>

#include "app/screens/documents/document_routes.h"
#include "app/screens/documents/document_viewer_screen.h"
#include "app/screens/stats/stats_route.h"
#include "app/shell/shell_palette.h"
#include "app/widgets/menu_drawer/menu_confirm_sheet.h"
#include "menu_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Paths for the Telegram status poll and the profile fetch, plus the Apple provider type, which
// the shared fixture does not define.
constexpr char kSubscribe[] = "/v1/auth/telegram/session/subscribe";
constexpr char kProfile[] = "/v1/auth/profile";
constexpr char kAppleType[] = "EXTERNAL_PROVIDER_TYPE_APPLE";

class MenuDrawerTest : public MenuTest {
 protected:
  // Reads the shown title of the provider row whose key is appended to providerTitle_.
  QString title(const char* key) { return control(QStringLiteral("providerTitle_") + key)->property("text").toString(); }
  QColor titleColor(const char* key) {
    return control(QStringLiteral("providerTitle_") + key)->property("color").value<QColor>();
  }
  // A row counts as acting only when its tapAction property is both valid and non-null, so an
  // unset action and a null action both read as inert.
  bool rowActs(const char* key) {
    return control(QStringLiteral("provider_") + key)->property("tapAction").isValid() &&
           !control(QStringLiteral("provider_") + key)->property("tapAction").isNull();
  }
  // Registers a page for a name the diagnostics screens fill, recording
  // what it is opened with.
  void registerNamed(const char* name) {
    navigator.table().add(QString::fromLatin1(name), [this](const QVariant& arguments) {
      opened.push_back(arguments.value<MenuRouteArguments>());
      return RouteSpec::page({}, pageStandIn());
    });
  }
  std::vector<MenuRouteArguments> opened;
};

TEST_F(MenuDrawerTest, ProviderRowsShowWhatIsLinked) {
  struct Case {
    const char* name;
    std::vector<Json> providers;
    const char* telegram;
    const char* email;
    bool apple;
  };
  // A numeric Telegram id gets an "@id" prefix and any other id just "@". A missing or empty id
  // falls back to the bare provider name. The Apple row is visible only when that provider is
  // listed.
  const Case cases[] = {
      {"nothing linked", {}, "Привязать Telegram", "Добавить почту", false},
      {"numeric Telegram id", {provider(kTelegramType, "12345")}, "@id12345", "Добавить почту", false},
      {"Telegram name", {provider(kTelegramType, "alice_1")}, "@alice_1", "Добавить почту", false},
      {"Telegram without id", {provider(kTelegramType)}, "Telegram", "Добавить почту", false},
      {"Telegram with an empty id", {provider(kTelegramType, "")}, "Telegram", "Добавить почту", false},
      {"mail", {provider(kMailType, "user@example.ru")}, "Привязать Telegram", "user@example.ru", false},
      {"mail without id", {provider(kMailType)}, "Привязать Telegram", "Почта", false},
      {"mail with an empty id", {provider(kMailType, "")}, "Привязать Telegram", "Почта", false},
      {"all three",
       {provider(kAppleType, "a1"), provider(kMailType, "user@example.ru"), provider(kTelegramType, "777")},
       "@id777",
       "user@example.ru",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openMenu({c.providers});
    EXPECT_EQ(title("telegram"), QString::fromUtf8(c.telegram));
    EXPECT_EQ(title("email"), QString::fromUtf8(c.email));
    EXPECT_EQ(control("provider_apple")->isVisible(), c.apple);
    // Colour and tap action follow telegramLinked(): a linked row uses the primary text colour and
    // does nothing, an unlinked one uses the accent colour and acts.
    const bool telegramLinked = drawer().telegramLinked();
    EXPECT_EQ(titleColor("telegram"),
              telegramLinked ? ShellPalette::instance().textPrimary() : ShellPalette::instance().accent());
    EXPECT_EQ(rowActs("telegram"), !telegramLinked);
    if (c.apple) {
      EXPECT_EQ(title("apple"), "Apple");
      EXPECT_FALSE(rowActs("apple"));
      grabBoth("drawer-all-linked");
    }
    // Each case removes its drawer so the next openMenu pushes a fresh one with the new providers.
    closeMenu();
  }
}

// Once the cache holds a profile, its providers (Telegram "bob", no mail) win over the mail
// provider handed to openMenu.
TEST_F(MenuDrawerTest, TheCacheDecidesTheRowsOnceItHoldsAProfile) {
  cacheProfile({provider(kTelegramType, "bob")});
  openMenu({{provider(kMailType, "field@example.ru")}});
  EXPECT_EQ(title("telegram"), "@bob");
  EXPECT_EQ(title("email"), "Добавить почту");
  profiles.invalidate();
  harness.settle();
  // Emptied, not back to the providers the main screen handed in.
  EXPECT_EQ(title("telegram"), "Привязать Telegram");
  EXPECT_EQ(title("email"), "Добавить почту");
}

TEST_F(MenuDrawerTest, TheBalanceShowsTheDaysLeftInTheirColour) {
  struct Case {
    bool active;
    int64_t days;
    const char* text;
    bool low;
  };
  // An inactive subscription shows 0 days whatever the count. Counts below 3 use the error colour.
  // The noun follows Russian plural forms: 1 and 21 take ДЕНЬ, 2 and 3 take ДНЯ, 0 takes ДНЕЙ.
  const Case cases[] = {
      {false, 10, "0 ДНЕЙ", true}, {true, 0, "0 ДНЕЙ", true},   {true, 1, "1 ДЕНЬ", true},
      {true, 2, "2 ДНЯ", true},    {true, 3, "3 ДНЯ", false},   {true, 21, "21 ДЕНЬ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    openMenu({{}, c.days, c.active});
    EXPECT_EQ(control("balanceDays")->property("text").toString(), QString::fromUtf8(c.text));
    EXPECT_EQ(control("balanceDays")->property("color").value<QColor>(),
              c.low ? ShellPalette::instance().error() : ShellPalette::instance().textPrimary());
    // Screenshots are taken for one case only, the active 2-day one, to avoid duplicate grabs.
    if (c.active && c.days == 2) {
      grabBoth("drawer");
      // At each size the version line is scrolled into view so the grab shows the bottom of the
      // drawer.
      for (const auto& [width, height, state] : {std::tuple{472, 844, "drawer-bottom"}, {420, 640, "drawer-bottom-420x640"}}) {
        harness.resize(width, height);
        harness.settle();
        reveal(control("menuVersion"));
        harness.grab(QString::fromLatin1(state));
      }
      harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
    }
    closeMenu();
  }
}

// The drawer is removed before onOpenTariffs runs: the callback records whether the menu was still
// active and finds it was not.
TEST_F(MenuDrawerTest, RenewClosesTheMenuThenOpensTheTariffs) {
  openMenu({});
  tap("balanceRenew");
  EXPECT_EQ(tariffOpens, 1);
  EXPECT_FALSE(menuOpenAtTariffs);
  EXPECT_FALSE(navigator.isActive(menu));
  EXPECT_TRUE(navigator.isActive(mainPage));
}

// The profile is cached first, and the GET count is taken before the tap, so the assertion below
// counts only the request caused by the link's refresh.
TEST_F(MenuDrawerTest, AConfirmedTelegramLinkRefreshesTheProfile) {
  profiles.init(api());
  ASSERT_TRUE(RunUntil([&] { return profiles.profile().has_value(); }));
  harness.settle();
  backend.script("POST", kSubscribe, {200, R"({"status":"SESSION_UPDATE_STATUS_SUCCESS"})"});
  openMenu({});
  const std::size_t profileRequests = requestsTo("GET", kProfile);
  tap("provider_telegram");
  ASSERT_TRUE(RunUntil([&] { return drawer().linking().isEmpty(); }));
  harness.settle();
  EXPECT_EQ(requestsTo("GET", kProfile), profileRequests + 1);
  EXPECT_EQ(profileRefreshes, 1);
  EXPECT_EQ(snack(), "Telegram привязан");
  ASSERT_EQ(launcher.launched.size(), 1u);
  // The launched link is the session reply's bot URL. Its start parameter equals the session id
  // that the poll then sends.
  EXPECT_EQ(launcher.launched[0].toString(), "https://t.me/qel_bot?start=tg-1");
  const auto polls = backend.requestsTo("POST", kSubscribe);
  ASSERT_EQ(polls.size(), 1u);
  // The poll carries the session id in its body and the signed-in user's bearer token in its
  // header.
  EXPECT_EQ(Json::parse(polls[0].body), (Json{{"session", {{"id", "tg-1"}}}}));
  EXPECT_EQ(polls[0].header("Authorization"), std::optional<std::string>("Bearer a1"));
}

TEST_F(MenuDrawerTest, OtherRepliesOfTheLinkWait) {
  struct Case {
    const char* name;
    ScriptedReply session;
    ScriptedReply poll;
    const char* snack;
    std::size_t polls;
  };
  // A default-built reply has body "{}" and is left unscripted, so the backend's own reply is
  // used. Missing session ids, file links and plain http links are refused before anything is
  // launched or polled. A reply nested under "result" is accepted.
  const Case cases[] = {
      {"another status", {}, {200, R"({"status":"SESSION_UPDATE_STATUS_EXPIRED"})"}, "", 1},
      {"a failing poll", {}, {500, R"({"message":"boom"})"}, "Не удалось привязать Telegram", 1},
      {"no session id", {200, R"({"url":"https://t.me/qel_bot?start=x"})"}, {}, "Не удалось привязать Telegram", 0},
      {"a file link", {200, R"({"url":"file:///etc/passwd","session":{"id":"s"}})"}, {}, "Не удалось привязать Telegram", 0},
      {"a plain http link", {200, R"({"url":"http://t.me/bot","session":{"id":"s"}})"}, {}, "Не удалось привязать Telegram", 0},
      {"nested under result", {200, R"({"result":{"url":"https://t.me/b?start=n","session":{"id":"n"}}})"},
       {200, R"({"status":"x"})"}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Snacks, recorded requests and launches are cleared so every count below belongs to this case
    // alone.
    SnackBars::instance().clear();
    backend.clearRecord();
    launcher.launched.clear();
    if (c.session.body != "{}") backend.script("POST", "/v1/auth/telegram/session", c.session);
    if (c.poll.body != "{}") backend.script("POST", kSubscribe, c.poll);
    openMenu({});
    tap("provider_telegram");
    ASSERT_TRUE(RunUntil([&] { return drawer().linking().isEmpty(); }));
    harness.settle();
    EXPECT_EQ(snack(), QString::fromUtf8(c.snack));
    EXPECT_EQ(requestsTo("POST", kSubscribe), c.polls);
    EXPECT_EQ(requestsTo("GET", kProfile), 0u);
    EXPECT_EQ(profileRefreshes, 0);
    // A link is launched exactly when a poll follows, so launches equal polls in every case.
    EXPECT_EQ(launcher.launched.size(), c.polls);
    // Only cases that show a failure snack must also log the linking error.
    if (*c.snack != '\0')
      EXPECT_FALSE(ConsoleLines::startingWith("[MenuDrawer] TG linking error: ").empty());
    closeMenu();
  }
}

// The poll is held. While linking, only the Telegram row spins, the e-mail row stops acting, and
// tapping it pushes nothing.
TEST_F(MenuDrawerTest, AHeldLinkEndsAfterNinetySecondsWithoutFailOver) {
  backend.script("POST", kSubscribe, {200, R"({"status":"SESSION_UPDATE_STATUS_SUCCESS"})", "application/json", 0ms, true});
  openMenu({});
  tap("provider_telegram");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kSubscribe) == 1; }));
  harness.settle();
  EXPECT_EQ(drawer().linking(), "telegram");
  EXPECT_TRUE(control("providerSpinner_telegram")->isVisible());
  EXPECT_FALSE(control("providerSpinner_email")->isVisible());
  EXPECT_FALSE(rowActs("email"));
  grabBoth("drawer-linking-telegram");
  const int depth = navigator.depth();
  tap("provider_email");
  EXPECT_EQ(navigator.depth(), depth);

  // At 89 s linking is still running; the 90th second ends it with the failure snack, no health
  // check, connectivity left ok, and both rows acting again.
  clock.advance(89s);
  harness.settle();
  EXPECT_EQ(drawer().linking(), "telegram");
  clock.advance(1s);
  ASSERT_TRUE(RunUntil([&] { return drawer().linking().isEmpty(); }));
  harness.settle();
  EXPECT_EQ(snack(), "Не удалось привязать Telegram");
  EXPECT_EQ(healthChecks(), 0u);
  EXPECT_EQ(api().connectivity().value(), ApiConnectivityState::ok);
  EXPECT_TRUE(rowActs("telegram"));
  EXPECT_TRUE(rowActs("email"));
}

// The menu is closed while the poll is held; the released success still refreshes the profile but
// shows no snack.
TEST_F(MenuDrawerTest, ALinkConfirmedAfterTheMenuClosedStillRefreshesTheProfile) {
  profiles.init(api());
  ASSERT_TRUE(RunUntil([&] { return profiles.profile().has_value(); }));
  harness.settle();
  backend.script("POST", kSubscribe, {200, R"({"status":"SESSION_UPDATE_STATUS_SUCCESS"})", "application/json", 0ms, true});
  openMenu({});
  const std::size_t profileRequests = requestsTo("GET", kProfile);
  tap("provider_telegram");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kSubscribe) == 1; }));
  tap("menuClose");
  EXPECT_FALSE(navigator.isActive(menu));
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return profileRefreshes == 1; }));
  harness.settle();
  EXPECT_EQ(requestsTo("GET", kProfile), profileRequests + 1);
  EXPECT_EQ(snack(), "");
}

TEST_F(MenuDrawerTest, ThreeQuickVersionTapsOpenTheDebugLog) {
  registerNamed(kDebugLogRoute);
  struct Case {
    std::vector<int> atMs;
    bool opens;
  };
  // Consecutive gaps of 500 or 799 ms open the log, gaps of 800 ms do not, and one 900 ms gap
  // breaks the run. In the third case the taps at 1400, 1900 and 2600 complete three quick taps
  // after that break.
  const Case cases[] = {
      {{0, 500, 1000}, true},
      {{0, 500, 1400}, false},
      {{0, 500, 1400, 1900, 2600}, true},
      {{0, 799, 1598}, true},
      {{0, 800, 1600}, false},
  };
  for (const Case& c : cases) {
    opened.clear();
    openMenu({});
    // Tap times are absolute, so the clock advances by the difference from the previous tap.
    int now = 0;
    for (int at : c.atMs) {
      clock.advance(std::chrono::milliseconds(at - now));
      now = at;
      drawer().onVersionTap();
    }
    harness.settle();
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.atMs.back();
    if (c.opens) {
      EXPECT_EQ(opened[0].apiClient, &api());
      ASSERT_TRUE(opened[0].onConfigOverrideChanged);
      // The override callback passed through the route arguments is run here. Three opening cases
      // leave overrides at 3.
      run(opened[0].onConfigOverrideChanged());
      EXPECT_EQ(topName(), kDebugLogRoute);
      navigator.pop();
    }
    clock.advance(1s);
    closeMenu();
  }
  EXPECT_EQ(overrides, 3);
}

// The line reads the version prefix, five spaces, then "Build " and the build, and three taps on
// its area open the debug log once.
TEST_F(MenuDrawerTest, TheVersionLineTakesTheTapsAndNamesTheBuild) {
  registerNamed(kDebugLogRoute);
  openMenu({});
  EXPECT_EQ(control("menuVersion")->property("text").toString(),
            QStringLiteral("Версия приложения: v.") + QString::fromStdString(AppInfo::version()) +
                QStringLiteral("     Build ") + QString::fromStdString(AppInfo::build()));
  for (int i = 0; i < 3; ++i) tap("menuVersionArea");
  EXPECT_EQ(opened.size(), 1u);
}

// Three version taps unlock diagnostics, yet the logs button pushes nothing while no send-logs
// route is registered. Once it is registered, the route opens with the API client.
TEST_F(MenuDrawerTest, PagesTheDiagnosticsDoNotOfferOpenNothing) {
  openMenu({});
  const int depth = navigator.depth();
  for (int i = 0; i < 3; ++i) drawer().onVersionTap();
  tap("logsButton");
  EXPECT_EQ(navigator.depth(), depth);
  registerNamed(kSendLogsRoute);
  tap("logsButton");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].apiClient, &api());
  EXPECT_EQ(topName(), kSendLogsRoute);
}

// The stats row pushes its route, each document row opens the viewer on assets/docs/<title>.txt,
// and the support and mail rows launch their URLs without leaving the menu.
TEST_F(MenuDrawerTest, RowsOpenTheirPagesAndLinks) {
  addStatsRoute(navigator.table());
  addDocumentRoute(navigator.table());
  openMenu({});
  tap("menuStats");
  EXPECT_EQ(topName(), "stats");
  navigator.pop();
  harness.settle();

  const std::pair<const char*, const char*> documents[] = {{"menuPrivacy", "Политика конфиденциальности"},
                                                           {"menuTerms", "Пользовательское соглашение"}};
  for (const auto& [row, shown] : documents) {
    tap(row);
    ASSERT_EQ(topName(), "document");
    auto* viewer = qobject_cast<DocumentViewerScreen*>(navigator.top()->model());
    EXPECT_EQ(viewer->title(), QString::fromUtf8(shown));
    EXPECT_EQ(viewer->assetPath(), QStringLiteral("assets/docs/") + QString::fromUtf8(shown) + ".txt");
    navigator.pop();
    harness.settle();
  }

  tap("supportButton");
  tap("mailButton");
  ASSERT_EQ(launcher.launched.size(), 2u);
  EXPECT_EQ(launcher.launched[0], QUrl(QStringLiteral(QEL_SUPPORT_URL)));
  EXPECT_EQ(launcher.launched[1], QUrl(QStringLiteral("mailto:" QEL_SUPPORT_EMAIL)));
  EXPECT_EQ(control("mailSubtitle")->property("text").toString(), QStringLiteral(QEL_SUPPORT_EMAIL));
  EXPECT_TRUE(navigator.isActive(menu));
}

// Cancel returns to the menu without logging out; confirm calls onLogout once and closes only the
// sheet.
TEST_F(MenuDrawerTest, TheLogoutSheetAsksOnce) {
  openMenu({});
  tap("menuLogout");
  ASSERT_EQ(topName(), "logout-confirm");
  EXPECT_EQ(control("sheetTitle")->property("text").toString(), "ТОЧНО НАДО ВЫЙТИ?");
  EXPECT_EQ(control("confirmSheetCancel")->property("text").toString(), "ОСТАТЬСЯ");
  EXPECT_EQ(control("confirmSheetConfirm")->property("text").toString(), "ВЫЙТИ");
  grabBoth("logout-sheet");
  tap("confirmSheetCancel");
  EXPECT_EQ(topName(), "menu-drawer");
  EXPECT_EQ(logouts, 0);

  tap("menuLogout");
  tap("confirmSheetConfirm");
  EXPECT_EQ(logouts, 1);
  // The sheet closed itself; the menu is left to the main screen's logout.
  EXPECT_EQ(topName(), "menu-drawer");
}

// A second confirm on the same sheet does not run the callback again.
TEST(MenuConfirmSheetTest, ConfirmsOnce) {
  int confirmed = 0;
  MenuConfirmSheet sheet({"ТОЧНО?", "", "НЕТ", "ДА", true}, [&] { ++confirmed; });
  sheet.confirm();
  sheet.confirm();
  EXPECT_EQ(confirmed, 1);
}


// Each line of the support card is read whole at either width, beside its
// button and not under it.
TEST_F(MenuDrawerTest, TheSupportCardsLinesAreWholeAtEitherWidth) {
  // At both sizes every title and subtitle must be untruncated, fit its own width, and end at or
  // left of its button's left edge.
  openMenu({});
  for (const auto& [width, height] : {std::pair{ViewHarness::kWidth, ViewHarness::kHeight},
                                      std::pair{ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight}}) {
    harness.resize(width, height);
    harness.settle();
    for (const char* line : {"support", "mail", "logs"}) {
      const QString name = QString::fromLatin1(line);
      QQuickItem* button = control(name + "Button");
      for (const char* part : {"Title", "Subtitle"}) {
        SCOPED_TRACE(std::to_string(width) + " " + line + part);
        QQuickItem* text = control(name + part);
        EXPECT_FALSE(text->property("truncated").toBool());
        EXPECT_LE(text->property("contentWidth").toReal(), text->width());
        EXPECT_LE(text->mapToScene(QPointF(text->width(), 0)).x(), button->mapToScene(QPointF(0, 0)).x());
      }
    }
  }
  EXPECT_EQ(control("supportSubtitle")->property("text").toString(), "Напишите нам, если есть вопросы");
  harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
}

}  // namespace
}  // namespace qel::testing
