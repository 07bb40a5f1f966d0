// The Telegram road against the loopback backend: the start on the welcome
// screen, the long poll of the pending screen in virtual time, and the
// links that must never reach the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/auth/error/auth_error_screen.h"
#include "app/auth/flow/support_site.h"
#include "app/auth/success/auth_success_screen.h"
#include "app/auth/telegram_pending/telegram_auth_pending_screen.h"
#include "app/auth/welcome/welcome_screen.h"
#include "sign_in_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = AuthErrorScreen::Kind;

// A POST here starts a Telegram session whose reply gives the session id and link. The tests also
// count these posts to see renewals after failed polls.
const char* const kSession = "/v1/auth/telegram/session";

// Records what the welcome screen asks for: pending pages with their id and link, error kinds, and
// e-mail page requests.
class TelegramSignIn : public SignInTest {
 protected:
  TelegramSignIn() {
    QObject::connect(&welcome, &WelcomeScreen::telegramPendingRequested,
                     [this](const QString& id, const QString& link) {
                       pending.emplace_back(id.toStdString(), link.toStdString());
                     });
    QObject::connect(&welcome, &WelcomeScreen::errorRequested, [this](Kind kind) { errors.push_back(kind); });
    QObject::connect(&welcome, &WelcomeScreen::emailLoginRequested, [this] { ++emailPages; });
  }

  // A pending screen polling `sessionId`, with its outcomes recorded.
  std::unique_ptr<TelegramAuthPendingScreen> pendingScreen(const char* sessionId = "s1") {
    // The kept link names start=s1 whatever sessionId is passed. The renewal test relies on this
    // to tell the renewed link apart.
    auto screen = std::make_unique<TelegramAuthPendingScreen>(sessionId, "https://t.me/qel_bot?start=s1",
                                                              auth.apiClient(), auth.authService());
    QObject::connect(screen.get(), &TelegramAuthPendingScreen::succeeded,
                     [this](bool isNewUser) { successes.push_back(isNewUser); });
    QObject::connect(screen.get(), &TelegramAuthPendingScreen::failed, [this] { ++failures; });
    QObject::connect(screen.get(), &TelegramAuthPendingScreen::backRequested, [this] { ++backs; });
    return screen;
  }
  // The session.id of every poll body in posting order, showing which session each poll waited on,
  // renewals included.
  std::vector<std::string> polledIds() const {
    std::vector<std::string> ids;
    for (const auto& body : bodiesOf(kSubscribe)) ids.push_back(nlohmann::json::parse(body)["session"]["id"]);
    return ids;
  }
  // True when any captured console line contains the piece. The tests use it to check that start
  // tokens never show up in logs.
  bool consoleHolds(const std::string& piece) const {
    for (const auto& line : ConsoleLines::lines())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  WelcomeScreen welcome{auth.authService(), auth.apiClient()};
  std::vector<std::pair<std::string, std::string>> pending;
  std::vector<Kind> errors;
  int emailPages = 0;
  std::vector<bool> successes;
  int failures = 0;
  int backs = 0;
};

TEST_F(TelegramSignIn, AResolveLinkOpensOnceAsAWebLinkAndTheConfirmedSessionSignsIn) {
  const char* replies[] = {
      R"({"result":{"url":"tg://resolve?domain=qel_bot&start=tg-1","session":{"id":"tg-1"}}})",
      R"({"url":"tg://resolve?domain=qel_bot&start=tg-1","session":{"id":"tg-1"}})",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    backend.script("POST", kSession, {.body = reply});
    pending.clear();
    launcher.launched.clear();
    welcome.loginViaTelegram();
    EXPECT_TRUE(welcome.telegramBusy());
    welcome.loginViaTelegram();  // the button is a disabled spinner now
    ASSERT_TRUE(RunUntil([&] { return !welcome.telegramBusy(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{"https://t.me/qel_bot?start=tg-1"});
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, "tg-1");
    EXPECT_TRUE(errors.empty());
  }
  // One start per reply: the tap made while busy posted nothing.
  EXPECT_EQ(backend.count("POST", kSession), 2u);
  // Neither the link nor its start token was written to the console.
  EXPECT_FALSE(consoleHolds("start=tg-1"));

  // The first poll confirms. Both tokens and the session id are stored, and the absent is_new_user
  // reads as false.
  backend.script("POST", kSubscribe,
                 {.body = R"({"status":"SESSION_UPDATE_STATUS_SUCCESS",)"
                          R"("result":{"token_pair":{"access_token":"acc-tg","refresh_token":"ref-tg"}}})"});
  auto screen = pendingScreen("tg-1");
  ASSERT_TRUE(RunUntil([&] { return !successes.empty(); }));
  EXPECT_EQ(successes, std::vector<bool>{false});
  EXPECT_EQ(secret("access_token"), "acc-tg");
  EXPECT_EQ(secret("refresh_token"), "ref-tg");
  EXPECT_EQ(secret("session_id"), "tg-1");
  EXPECT_EQ(failures, 0);
}

// Still pending, a server error, success without a token pair, and success with an empty access
// token all count as failed attempts. Each of the first two failures renews the session, so polls
// name s1, s2, then s3, with two session posts. Only the third failure emits failed, and it does
// so once. The second renewal's reply has no url and has its id under "result", and it is still
// polled.
TEST_F(TelegramSignIn, ThreeAttemptsWithoutSuccessEndOnTheErrorPage) {
  struct Case {
    const char* name;
    ScriptedReply answer;
  } cases[] = {
      {"still pending", {.body = R"({"status":"SESSION_UPDATE_STATUS_PENDING"})"}},
      {"server error", {.status = 500, .body = R"({"message":"down"})"}},
      {"success without a token pair", {.body = R"({"status":"SESSION_UPDATE_STATUS_SUCCESS","result":{}})"}},
      {"success with an empty access token",
       {.body = R"({"status":"SESSION_UPDATE_STATUS_SUCCESS",)"
                R"("result":{"token_pair":{"access_token":"","refresh_token":"r"}}})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the record makes the counts per case. The default answers every poll of the case
    // alike.
    backend.clearRecord();
    failures = 0;
    backend.setDefault("POST", kSubscribe, c.answer);
    backend.script("POST", kSession, {.body = R"({"session":{"id":"s2"},"url":"https://t.me/x"})"});
    backend.script("POST", kSession, {.body = R"({"result":{"session":{"id":"s3"}}})"});
    auto screen = pendingScreen("s1");
    ASSERT_TRUE(RunUntil([&] { return failures > 0; }));
    Settle();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(polledIds(), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(backend.count("POST", kSession), 2u) << "attempt 2 renews nothing";
    EXPECT_TRUE(successes.empty());
    EXPECT_EQ(secret("access_token"), std::nullopt);
  }
}

// The first poll is held and the later ones confirm. Nothing is renewed at 89 999 ms of virtual
// time. One more millisecond fails the held poll, which renews to s2, whose poll succeeds with
// is_new_user true and stores s2 as the session id.
TEST_F(TelegramSignIn, APollHeldPastNinetySecondsFailsItsAttempt) {
  backend.script("POST", kSubscribe, {.hang = true});
  backend.setDefault("POST", kSubscribe,
                     {.body = R"({"status":"SESSION_UPDATE_STATUS_SUCCESS","result":{"is_new_user":true,)"
                              R"("token_pair":{"access_token":"acc","refresh_token":"ref"}}})"});
  backend.script("POST", kSession, {.body = R"({"session":{"id":"s2"}})"});
  auto screen = pendingScreen("s1");
  waitForRequests(1);
  // The client knows the poll is on its way: no connect limit runs out at 10 s.
  ASSERT_TRUE(RunUntil([&] { return !clock.dueAt(clock.now() + 10s, 0); }));
  clock.advance(89999ms);
  Settle();
  EXPECT_EQ(backend.count("POST", kSession), 0u);
  clock.advance(1ms);
  ASSERT_TRUE(RunUntil([&] { return !successes.empty(); }));
  EXPECT_EQ(polledIds(), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(successes, std::vector<bool>{true});
  EXPECT_EQ(secret("session_id"), "s2");
}

// backs is not reset between rounds. Its staying at 1 shows that going back emits backRequested
// once, while destroying the screen emits nothing. In both rounds, even 120 s later, there is no
// failure, no renewal and no second poll.
TEST_F(TelegramSignIn, LeavingDuringAHeldPollAbortsItWithoutRenewalOrErrorPage) {
  // A held request stays held until the backend goes, so each way of
  // leaving has its own session.
  const char* ids[] = {"s1", "s2"};
  for (const bool byBackLink : {true, false}) {
    SCOPED_TRACE(byBackLink ? "Назад" : "page gone");
    backend.clearRecord();
    backend.script("POST", kSubscribe, {.hang = true});
    auto screen = pendingScreen(ids[byBackLink ? 0 : 1]);
    waitForRequests(1);
    if (byBackLink)
      screen->goBack();
    else
      screen.reset();
    Settle();
    clock.advance(120s);
    Settle();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(backend.count("POST", kSession), 0u);
    EXPECT_EQ(backend.count("POST", kSubscribe), 1u);
  }
}

// Switching to e-mail while the first start is held clears busy. A second start then reaches one
// pending page. When the held reply is released and handled, it adds no pending page, no launch
// and no error.
TEST_F(TelegramSignIn, AnAbandonedStartActsNoMoreWhenANewerOneRuns) {
  backend.script("POST", kSession, {.hang = true});
  welcome.loginViaTelegram();
  waitForRequests(1);
  welcome.loginViaEmail();
  EXPECT_EQ(emailPages, 1);
  EXPECT_FALSE(welcome.telegramBusy());
  welcome.loginViaTelegram();  // back on the welcome page, a second start
  ASSERT_TRUE(RunUntil([&] { return pending.size() == 1; }));
  backend.release();
  // Waits until the released reply was handled by the client, not only received, before checking
  // that it acted on nothing.
  ASSERT_TRUE(RunUntil([&] { return handledReplies(kSession) == 2; }));
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_EQ(launcher.launched.size(), 1u);
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(welcome.telegramBusy());
}

class AbandonedStart : public TelegramSignIn, public ::testing::WithParamInterface<int> {};

// Whether the abandoned start's reply is 200 or 500, once handled it shows no pending page, no
// error and no launch, and busy stays cleared.
TEST_P(AbandonedStart, ShowsNothingWhateverItsOutcome) {
  backend.script("POST", kSession, {.status = GetParam(), .hang = true});
  welcome.loginViaTelegram();
  waitForRequests(1);
  welcome.loginViaEmail();
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return handledReplies(kSession) == 1; }));
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(launcher.launched.empty());
  EXPECT_FALSE(welcome.telegramBusy());
}

INSTANTIATE_TEST_SUITE_P(SuccessOrFailure, AbandonedStart, ::testing::Values(200, 500));

// A file link, plain http, a javascript link, a link with user info, and one with no host are each
// met with telegramNotFound. None is launched, none reaches a pending page, and the start token
// never appears on the console.
TEST_F(TelegramSignIn, LinksThatMayNotLeaveTheProgramNeverReachTheDesktop) {
  const char* links[] = {
      "file:///etc/passwd?start=secret-start",
      "http://t.me/qel_bot?start=secret-start",
      "javascript:alert(1)//?start=secret-start",
      "https://user:pw@t.me/qel_bot?start=secret-start",
      "https:///qel_bot?start=secret-start",
  };
  for (const char* link : links) {
    SCOPED_TRACE(link);
    errors.clear();
    backend.script("POST", kSession,
                   {.body = nlohmann::json{{"url", link}, {"session", {{"id", "tg-1"}}}}.dump()});
    welcome.loginViaTelegram();
    ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<Kind>{Kind::telegramNotFound});
  }
  EXPECT_TRUE(launcher.launched.empty());
  EXPECT_TRUE(pending.empty());
  EXPECT_FALSE(consoleHolds("secret-start"));
}

// The launcher was asked once and refused. That yields telegramNotFound and no pending page.
TEST_F(TelegramSignIn, ALinkTheDesktopDoesNotTakeShowsTelegramNotFound) {
  launcher.answer = false;
  welcome.loginViaTelegram();
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<Kind>{Kind::telegramNotFound});
  EXPECT_EQ(launcher.launched.size(), 1u);
  EXPECT_TRUE(pending.empty());
}

// A 503, a reply without a session id, and a reply without a url each give the generic error page,
// and nothing is launched.
TEST_F(TelegramSignIn, AStartThatFailsShowsTheGenericErrorPage) {
  const ScriptedReply answers[] = {
      {.status = 503, .body = R"({"message":"down"})"},
      {.body = R"({"result":{"url":"https://t.me/qel_bot"}})"},
      {.body = R"({"session":{"id":"tg-1"}})"},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    errors.clear();
    backend.script("POST", kSession, answer);
    welcome.loginViaTelegram();
    ASSERT_TRUE(RunUntil([&] { return !welcome.telegramBusy(); }));
    EXPECT_EQ(errors, std::vector<Kind>{Kind::generic});
  }
  EXPECT_TRUE(launcher.launched.empty());
}

// openTelegram launches the kept link. When the launcher refuses, the screen emits
// telegramNotFound once.
TEST_F(TelegramSignIn, BackToTheBotOpensTheKeptLinkOrSaysTelegramIsMissing) {
  backend.setDefault("POST", kSubscribe, {.hang = true});
  auto screen = pendingScreen();
  int missing = 0;
  QObject::connect(screen.get(), &TelegramAuthPendingScreen::telegramNotFound, [&] { ++missing; });
  screen->openTelegram();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://t.me/qel_bot?start=s1"});
  launcher.answer = false;
  screen->openTelegram();
  EXPECT_EQ(missing, 1);
  // The screen goes before the held poll is released, so the released reply finds no screen to act
  // on.
  screen.reset();
  backend.release();
}

// After a renewal only the new session is waited for: the bot button
// opens its link, made a web link as at the start.
TEST_F(TelegramSignIn, BackToTheBotAfterARenewalOpensTheRenewedSessionsLink) {
  // The first poll stays pending, the renewal returns s2 with a tg link, and every later poll is
  // held. The link changes once, and openTelegram opens s2's link converted to a web link, not the
  // s1 link given at construction.
  backend.script("POST", kSubscribe, {.body = R"({"status":"SESSION_UPDATE_STATUS_PENDING"})"});
  backend.script("POST", kSession,
                 {.body = R"({"result":{"url":"tg://resolve?domain=qel_bot&start=s2","session":{"id":"s2"}}})"});
  backend.setDefault("POST", kSubscribe, {.hang = true});
  auto screen = pendingScreen("s1");
  int changes = 0;
  QObject::connect(screen.get(), &TelegramAuthPendingScreen::deepLinkUrlChanged, [&] { ++changes; });
  ASSERT_TRUE(RunUntil([&] { return polledIds().size() == 2; }));
  EXPECT_EQ(polledIds(), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(changes, 1);
  screen->openTelegram();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://t.me/qel_bot?start=s2"});
  screen.reset();
  backend.release();
}

// The generic page's main action launches the support URL. The not-found page's main action only
// emits backRequested, leaving the launch count at one. The two success texts differ by the
// new-user flag given.
TEST(AuthPages, TheErrorPagesAndTheGreetingSayWhatTheyShould) {
  RecordingUrlLauncher launcher;
  AuthErrorScreen generic(AuthErrorScreen::Kind::generic);
  EXPECT_EQ(generic.title(), "ЧТО-ТО ПОШЛО НЕ ТАК");
  EXPECT_EQ(generic.subtitle(), "Напиши в поддержку — разберёмся");
  EXPECT_EQ(generic.buttonText(), "НАПИСАТЬ В ПОДДЕРЖКУ");
  generic.mainAction();
  ASSERT_EQ(launcher.launched.size(), 1u);
  EXPECT_EQ(launcher.launched[0], QUrl(QEL_SUPPORT_URL));

  AuthErrorScreen notFound(AuthErrorScreen::Kind::telegramNotFound);
  int backs = 0;
  QObject::connect(&notFound, &AuthErrorScreen::backRequested, [&] { ++backs; });
  EXPECT_EQ(notFound.title(), "TELEGRAM НЕ НАЙДЕН");
  EXPECT_EQ(notFound.subtitle(), "Воспользуйтесь другим способом входа");
  EXPECT_EQ(notFound.buttonText(), "ВЕРНУТЬСЯ НАЗАД");
  notFound.mainAction();
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(launcher.launched.size(), 1u);

  EXPECT_EQ(AuthSuccessScreen(true, "telegram").text(),
            "У тебя есть 3 дня бесплатного доступа — пользуйся как хочешь");
  EXPECT_EQ(AuthSuccessScreen(false, "email").text(), "Добро пожаловать обратно — погнали!");
}

// The logo side is 150 from a height of 850 up and 75 at 300, with 113 at 640. The feature gap is
// 24 at 640 and 16 at 425.
TEST(WelcomeLayout, TheLogoBlockScalesWithTheWindowHeight) {
  EXPECT_EQ(WelcomeScreen::logoSide(640), 113);
  EXPECT_EQ(WelcomeScreen::logoSide(850), 150);
  EXPECT_EQ(WelcomeScreen::logoSide(1200), 150);
  EXPECT_EQ(WelcomeScreen::logoSide(300), 75);
  EXPECT_EQ(WelcomeScreen::gapAboveLogo(640), 38);
  EXPECT_EQ(WelcomeScreen::gapBelowLogo(640), 42);
  EXPECT_EQ(WelcomeScreen::featureGap(640), 24);
  EXPECT_EQ(WelcomeScreen::featureGap(425), 16);
}

}  // namespace
}  // namespace qel::testing
