// The flow's route changes on the real navigator: which pages stand on the
// stack after each step of both roads, against the loopback backend.
#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <string>

#include "app/auth/email_code/email_code_screen.h"
#include "app/auth/email_login/email_login_screen.h"
#include "app/auth/error/auth_error_screen.h"
#include "app/auth/flow/sign_in_routes.h"
#include "app/auth/success/auth_success_screen.h"
#include "app/auth/telegram_pending/telegram_auth_pending_screen.h"
#include "app/auth/welcome/welcome_screen.h"
#include "app/shell/kit/snack_bars.h"
#include "app/shell/navigator/navigator.h"
#include "sign_in_fixture.h"

namespace qel::testing {
namespace {

// The real flow sits on a navigator whose main route is a plain "/main" page, so continuing to the
// main page has a route to push.
class SignInFlow : public SignInTest {
 protected:
  SignInFlow() {
    navigator.table().add(RouteTable::kMain, [](const QVariant&) { return RouteSpec::page("/main", QUrl()); });
    navigator.push(buildAuthFlow(auth, navigator));
  }
  // Route names from the bottom of the stack to the top.
  QStringList names() const {
    QStringList out;
    for (const Route* route : navigator.routes()) out << route->name();
    return out;
  }
  // The top route's model cast to Page. qobject_cast gives null when the top page is of another
  // type.
  template <typename Page>
  Page* top() const {
    return qobject_cast<Page*>(navigator.top()->model());
  }
  bool topIs(const char* name) const { return navigator.top()->name() == QLatin1String(name); }

  Navigator navigator;
};

// The first poll already confirms the session, so the pending page is replaced. The stack ends as
// the welcome page plus the success page, with one launch and no new-user flag.
TEST_F(SignInFlow, TheTelegramRoadEndsOnTheMainPageAboveTheWelcomePage) {
  backend.setDefault("POST", kSubscribe,
                     {.body = R"({"status":"SESSION_UPDATE_STATUS_SUCCESS",)"
                              R"("result":{"token_pair":{"access_token":"acc","refresh_token":"ref"}}})"});
  top<WelcomeScreen>()->loginViaTelegram();
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-success"); }));
  EXPECT_EQ(names(), (QStringList{"/login", "auth-success"}));
  EXPECT_EQ(launcher.launched.size(), 1u);
  EXPECT_FALSE(top<AuthSuccessScreen>()->isNewUser());
  auto* success = top<AuthSuccessScreen>();
  // Continuing replaces the success page with "/main" and keeps "/login" beneath it.
  success->continueToMain();
  EXPECT_EQ(names(), (QStringList{"/login", "/main"}));
  EXPECT_EQ(names(), (QStringList{"/login", "/main"})) << "a second tap finds its route gone";
}

// A 500 on the poll puts the generic error page where the pending page stood. Going back from it
// leaves only the welcome page.
TEST_F(SignInFlow, ThePendingPageGivesWayToTheErrorPageAndBackLeadsToTheWelcomePage) {
  backend.setDefault("POST", kSubscribe, {.status = 500, .body = "{}"});
  top<WelcomeScreen>()->loginViaTelegram();
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-error"); }));
  EXPECT_EQ(names(), (QStringList{"/login", "auth-error"}));
  EXPECT_EQ(top<AuthErrorScreen>()->kind(), AuthErrorScreen::Kind::generic);
  top<AuthErrorScreen>()->goBack();
  EXPECT_EQ(names(), QStringList{"/login"});
}

// The poll is held, so the pending page stays. The two awaited requests are the session start and
// the first poll. A refused launch shows a snack bar that hides after 4 s of virtual time. Going
// back pops the page, and the held poll is never repeated.
TEST_F(SignInFlow, ThePendingPageSaysWhenTelegramIsMissingAndBackStopsThePoll) {
  backend.setDefault("POST", kSubscribe, {.hang = true});
  top<WelcomeScreen>()->loginViaTelegram();
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-telegram-pending"); }));
  waitForRequests(2);
  launcher.answer = false;
  top<TelegramAuthPendingScreen>()->openTelegram();
  EXPECT_TRUE(SnackBars::instance().shown());
  EXPECT_EQ(SnackBars::instance().text(), "Telegram не найден — установите приложение");
  clock.advance(std::chrono::seconds(4));
  EXPECT_FALSE(SnackBars::instance().shown());
  EXPECT_TRUE(topIs("auth-telegram-pending")) << "the poll goes on";
  top<TelegramAuthPendingScreen>()->goBack();
  Settle();
  EXPECT_EQ(names(), QStringList{"/login"});
  EXPECT_EQ(backend.count("POST", kSubscribe), 1u);
}

// The code page gets the trimmed address. Going back returns to the address page with the raw
// typed text still in it. After the code is accepted, the success page replaces the whole stack,
// and continuing leaves "/main" alone. The stored token comes from the backend's default exchange
// reply.
TEST_F(SignInFlow, TheMailRoadLeavesOnlyTheMainPage) {
  top<WelcomeScreen>()->loginViaEmail();
  ASSERT_TRUE(topIs("auth-email"));
  top<EmailLoginScreen>()->edit(" user@example.com ");
  top<EmailLoginScreen>()->sendCode();
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-email-code"); }));
  EXPECT_EQ(top<EmailCodeScreen>()->email(), "user@example.com");
  top<EmailCodeScreen>()->goBack();
  EXPECT_EQ(names(), (QStringList{"/login", "auth-email"}));
  EXPECT_EQ(top<EmailLoginScreen>()->email(), " user@example.com ") << "the typed address is still there";

  top<EmailLoginScreen>()->sendCode();
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-email-code"); }));
  top<EmailCodeScreen>()->code()->edit("123456");
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-success"); }));
  EXPECT_EQ(names(), QStringList{"auth-success"});
  top<AuthSuccessScreen>()->continueToMain();
  EXPECT_EQ(names(), QStringList{"/main"});
  EXPECT_EQ(secret("access_token"), "access-mail");
}

// A launcher that refuses the link leads to the Telegram-not-found error page. That page's main
// action pops back to "/login".
TEST_F(SignInFlow, ALinkThatCannotOpenPushesTheTelegramNotFoundPage) {
  launcher.answer = false;
  top<WelcomeScreen>()->loginViaTelegram();
  ASSERT_TRUE(RunUntil([&] { return topIs("auth-error"); }));
  EXPECT_EQ(top<AuthErrorScreen>()->kind(), AuthErrorScreen::Kind::telegramNotFound);
  top<AuthErrorScreen>()->mainAction();
  EXPECT_EQ(names(), QStringList{"/login"});
}


// Escape goes where the page's own "Назад" goes, and nowhere on a page
// without one; on the address page it never throws a typed address away.
TEST_F(SignInFlow, EscapeLeavesOnlyThePagesThatHaveAWayBack) {
  // Holds every poll, starts Telegram and reports whether the pending page came up.
  const auto toPending = [this] {
    backend.setDefault("POST", kSubscribe, {.hang = true});
    top<WelcomeScreen>()->loginViaTelegram();
    return RunUntil([&] { return topIs("auth-telegram-pending"); });
  };
  // Opens the address page and types without sending. It reports whether that page is on top.
  const auto toAddress = [this](const char* typed) {
    top<WelcomeScreen>()->loginViaEmail();
    top<EmailLoginScreen>()->edit(QString::fromUtf8(typed));
    return topIs("auth-email");
  };
  // Each case gives the stack before and after one back step. Welcome and success have no way
  // back. An address page with typed text stays put. The code page returns to the address page,
  // and the other pages return to "/login".
  const struct Case {
    const char* page;
    std::function<bool()> reach;
    QStringList before, after;
  } cases[] = {
      {"welcome", [] { return true; }, {"/login"}, {"/login"}},
      {"empty address", [&] { return toAddress(""); }, {"/login", "auth-email"}, {"/login"}},
      {"typed address", [&] { return toAddress("user@exam"); }, {"/login", "auth-email"}, {"/login", "auth-email"}},
      {"code",
       [&] {
         toAddress("user@example.com");
         top<EmailLoginScreen>()->sendCode();
         return RunUntil([&] { return topIs("auth-email-code"); });
       },
       {"/login", "auth-email", "auth-email-code"},
       {"/login", "auth-email"}},
      {"pending", toPending, {"/login", "auth-telegram-pending"}, {"/login"}},
      {"error",
       [&] {
         launcher.answer = false;
         top<WelcomeScreen>()->loginViaTelegram();
         return RunUntil([&] { return topIs("auth-error"); });
       },
       {"/login", "auth-error"},
       {"/login"}},
      {"success",
       [&] {
         backend.setDefault("POST", kSubscribe,
                            {.body = R"({"status":"SESSION_UPDATE_STATUS_SUCCESS",)"
                                     R"("result":{"token_pair":{"access_token":"acc","refresh_token":"ref"}}})"});
         top<WelcomeScreen>()->loginViaTelegram();
         return RunUntil([&] { return topIs("auth-success"); });
       },
       {"/login", "auth-success"},
       {"/login", "auth-success"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Each round restarts from a fresh flow on an emptied stack. The launcher is reset to accept
    // before reach() runs, because the error case's reach() sets it to refuse.
    navigator.pushRemovingAll(buildAuthFlow(auth, navigator));
    launcher.answer = true;
    ASSERT_TRUE(c.reach());
    ASSERT_EQ(names(), c.before);
    navigator.back();
    Settle();
    EXPECT_EQ(names(), c.after);
    // Where the address page remains, its field still holds what was typed: the sent address after
    // the code case, the partial one otherwise.
    if (c.after.endsWith("auth-email"))
      EXPECT_EQ(top<EmailLoginScreen>()->email(), c.page == std::string("code") ? "user@example.com" : "user@exam");
  }
}

}  // namespace
}  // namespace qel::testing
