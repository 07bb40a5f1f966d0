// The sign-in pages as a person sees them: real views offscreen over their
// controllers, the sign-in client on the loopback backend, the recording
// launcher, virtual time; every page and state in the gallery.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>

#include <chrono>

#include "app/auth/email_code/email_code_screen.h"
#include "app/auth/email_login/email_login_screen.h"
#include "app/auth/error/auth_error_screen.h"
#include "app/auth/success/auth_success_screen.h"
#include "app/auth/telegram_pending/telegram_auth_pending_screen.h"
#include "app/auth/welcome/welcome_screen.h"
#include "app/shell/shell_palette.h"
#include "app/auth/sign_in_fixture.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Items a Repeater made have no QObject parent in the view, so they are
// found through the item tree.
QQuickItem* itemIn(QQuickItem* root, const QString& name) {
  // Depth-first search that checks the item itself before its children, so the first match in tree
  // order wins. It returns null when no item in the subtree has the name.
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = itemIn(child, name)) return found;
  return nullptr;
}

// Reads the digit property of the box named "codeBox" plus the index, so index 0 is "codeBox0". A
// missing box throws instead of reading as an empty digit, so a broken layout fails the test
// rather than passing as an empty box.
QString box(ViewHarness& harness, int index) {
  QQuickItem* item = itemIn(harness.root(), "codeBox" + QString::number(index));
  if (!item) throw std::runtime_error("no code box");
  return item->property("digit").toString();
}

// Each sign-in view test runs on the shared sign-in fixture, with real views loaded into a
// harness.
class SignInViews : public SignInTest {
 protected:
  // The GUI application has to exist before the shared sign-in setup runs and before any view is
  // loaded, so it is ensured first.
  static void SetUpTestSuite() {
    EnsureApplication<QGuiApplication>();
    SignInTest::SetUpTestSuite();
  }

  // Built fresh for every test, because gtest constructs a new fixture object per test.
  ViewHarness harness{QStringLiteral("sign_in")};
};

// The logo width follows the window height, and the support link goes through the recording
// launcher. Both legal links must turn into documentRequested titles, in the order the links were
// activated.
TEST_F(SignInViews, WelcomeShowsTheServiceAndBothWaysIn) {
  WelcomeScreen welcome(auth.authService(), auth.apiClient());
  harness.loadWithModel("auth/welcome/WelcomeScreen.qml", &welcome);
  EXPECT_EQ(harness.accessibleName("welcomeEmailButton"), "ВОЙТИ ЧЕРЕЗ ПОЧТУ");
  EXPECT_EQ(harness.accessibleName("welcomeTelegramButton"), "ВОЙТИ ЧЕРЕЗ ТГ");
  EXPECT_EQ(harness.accessibleName("welcomeSupport"), "Не получается зайти? Напиши нам");
  harness.grabBothSizes("welcome");

  // settle() lets the layout run again after each resize before the width is read. At 472 wide, a
  // height of 640 gives a logo 113 wide and a height of 850 gives 150.
  harness.resize(472, 640);
  harness.settle();
  EXPECT_EQ(harness.item("welcomeLogo")->width(), 113);
  harness.resize(472, 850);
  harness.settle();
  EXPECT_EQ(harness.item("welcomeLogo")->width(), 150);

  harness.click("welcomeSupport");
  EXPECT_EQ(launcher.launched.size(), 1u);

  std::vector<QString> documents;
  // The handler is connected before the links fire so both emissions are recorded. The second
  // signal argument is ignored.
  QObject::connect(&welcome, &WelcomeScreen::documentRequested,
                   [&](const QString& title, const QString&) { documents.push_back(title); });
  // The signal is invoked directly on the text item, so no click on the link text is needed.
  QMetaObject::invokeMethod(harness.find("welcomeLegal"), "linkActivated", Q_ARG(QString, "terms"));
  QMetaObject::invokeMethod(harness.find("welcomeLegal"), "linkActivated", Q_ARG(QString, "privacy"));
  EXPECT_EQ(documents, (std::vector<QString>{"Пользовательское соглашение", "Политика конфиденциальности"}));
}

TEST_F(SignInViews, TheTelegramButtonSpinsWhileTheStartRuns) {
  // hang keeps the session request open, so the button stays busy for the rest of the test.
  backend.script("POST", "/v1/auth/telegram/session", {.hang = true});
  WelcomeScreen welcome(auth.authService(), auth.apiClient());
  harness.loadWithModel("auth/welcome/WelcomeScreen.qml", &welcome);
  harness.click("welcomeTelegramButton");
  // Waiting until the request has reached the backend makes the spinner check reflect the busy
  // state, not the moment before the click took effect.
  waitForRequests(1);
  EXPECT_TRUE(harness.visible("welcomeTelegramButtonSpinner"));
  // A second click while busy must not start a second request, so the backend still counts exactly
  // one.
  harness.click("welcomeTelegramButton");
  harness.grabBothSizes("welcome-telegram-busy");
  EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(SignInViews, StatusPagesSayWhatHappened) {
  // The subscribe call never answers, which keeps the pending page in its waiting state.
  backend.setDefault("POST", "/v1/auth/telegram/session/subscribe", {.hang = true});
  TelegramAuthPendingScreen pending("s1", "https://t.me/qel_bot?start=s1", auth.apiClient(), auth.authService());
  harness.loadWithModel("auth/telegram_pending/TelegramAuthPendingScreen.qml", &pending);
  EXPECT_EQ(harness.text("pendingTitle"), "ПОДТВЕРЖДАЕМ ВХОД");
  EXPECT_EQ(harness.text("pendingText"), "Перейди в Телеграм и заверши авторизацию");
  EXPECT_EQ(harness.accessibleName("pendingBotButton"), "ВЕРНУТЬСЯ К БОТУ В ТГ");
  harness.grabBothSizes("telegram-pending");
  harness.click("pendingBotButton");
  // The bot button opens the link given to the screen's constructor, unchanged.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://t.me/qel_bot?start=s1"});

  // New and returning users get the same title and button. Only the body text may differ, so it is
  // compared with the model's own text().
  for (const bool isNew : {true, false}) {
    AuthSuccessScreen success(isNew, "email");
    harness.loadWithModel("auth/success/AuthSuccessScreen.qml", &success);
    EXPECT_EQ(harness.text("successTitle"), "ВСЁ ОК, ТЫ\nАВТОРИЗОВАЛСЯ");
    EXPECT_EQ(harness.text("successText"), success.text());
    EXPECT_EQ(harness.accessibleName("successContinue"), "ПОГНАЛИ!");
    harness.grabBothSizes(isNew ? "success-new-user" : "success-returning-user");
  }

  // For each error kind, the page must show exactly the title, subtitle and button text its model
  // reports.
  for (const auto kind : {AuthErrorScreen::Kind::generic, AuthErrorScreen::Kind::telegramNotFound}) {
    AuthErrorScreen error(kind);
    harness.loadWithModel("auth/error/AuthErrorScreen.qml", &error);
    EXPECT_EQ(harness.text("errorTitle"), error.title());
    EXPECT_EQ(harness.text("errorSubtitle"), error.subtitle());
    EXPECT_EQ(harness.accessibleName("errorButton"), error.buttonText());
    harness.grabBothSizes(kind == AuthErrorScreen::Kind::generic ? "error-generic" : "error-telegram-not-found");
  }
}

TEST_F(SignInViews, TheAddressPageChecksShowsErrorsAndSends) {
  EmailLoginScreen login(auth.authService(), auth.apiClient());
  std::vector<QString> sent;
  QObject::connect(&login, &EmailLoginScreen::codeSent, [&](const QString& email, const QString&) {
    sent.push_back(email);
  });
  harness.loadWithModel("auth/email_login/EmailLoginScreen.qml", &login);
  EXPECT_FALSE(harness.visible("emailClear"));
  EXPECT_FALSE(harness.visible("emailError"));
  harness.grabBothSizes("email-empty");

  // Sending an empty field shows the required-field error without any request.
  harness.click("emailSend");
  EXPECT_EQ(harness.text("emailError"), "Поле должно быть заполнено");
  harness.grabBothSizes("email-error-empty");

  harness.click("emailField");
  // The address lacks a full top-level part, so Return (which acts as sending) gives the format
  // error.
  harness.type("user@example.c");
  EXPECT_FALSE(harness.visible("emailError")) << "typing removes the error";
  EXPECT_TRUE(harness.visible("emailClear"));
  harness.key(Qt::Key_Return);
  EXPECT_EQ(harness.text("emailError"), "Неправильный формат почты");
  harness.grabBothSizes("email-error-format");

  // The clear button empties the field and removes any error with it.
  harness.click("emailClear");
  EXPECT_EQ(harness.read("emailField", "text").toString(), "");
  EXPECT_FALSE(harness.visible("emailError"));

  // The reply carries a challenge id but is held back, so the spinner can be checked and grabbed
  // before release() lets it through.
  backend.script("POST", "/v1/auth/email/code/request", {.body = R"({"challenge_id":"c1"})", .hang = true});
  harness.click("emailField");
  harness.type("  user@example.com ");
  harness.click("emailSend");
  waitForRequests(1);
  EXPECT_TRUE(harness.visible("emailSendSpinner"));
  harness.grabBothSizes("email-busy");
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return !sent.empty(); }));
  EXPECT_EQ(sent, std::vector<QString>{"user@example.com"});
}

// The backend's message embeds an image tag that points at a second fake backend. The error label
// must show the raw text unchanged, and that host must get no request, so the label renders it as
// plain text.
TEST_F(SignInViews, ABackendMessageIsShownAsTextAndLoadsNothing) {
  FakeBackend imageHost;
  const std::string message = "Нет <img src=\"" + imageHost.url("/v1/health") + "\"> такого";
  backend.script("POST", "/v1/auth/email/code/request",
                 {.status = 400, .body = nlohmann::json{{"message", message}}.dump()});
  EmailLoginScreen login(auth.authService(), auth.apiClient());
  harness.loadWithModel("auth/email_login/EmailLoginScreen.qml", &login);
  harness.click("emailField");
  harness.type("user@example.com");
  harness.click("emailSend");
  // Waits until the request is over, then settles so the label has picked up the error before it
  // is read.
  ASSERT_TRUE(RunUntil([&] { return !login.busy(); }));
  harness.settle();
  EXPECT_EQ(harness.text("emailError").toStdString(), message);
  harness.grabBothSizes("email-error-backend");
  EXPECT_TRUE(imageHost.requests().empty());
}

// The user checks the address the code went to: all of it, at the
// narrowest window too.
TEST_F(SignInViews, ALongAddressOnTheCodePageWrapsWhole) {
  // At the minimum window size, the address must not be truncated. It must wrap onto two or more
  // lines, stay inside the window's width, and be no shorter than its implicit height.
  const QString address = QStringLiteral("very.long.address.for.checking.the.wrapping@example-domain.test");
  EmailCodeScreen code(address, "ch-1", auth.authService(), auth.apiClient());
  harness.loadWithModel("auth/email_code/EmailCodeScreen.qml", &code);
  harness.resize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight);
  QQuickItem* email = harness.item("codeEmail");
  EXPECT_EQ(harness.text("codeEmail"), address);
  EXPECT_FALSE(email->property("truncated").toBool());
  EXPECT_GE(email->property("lineCount").toInt(), 2);
  // Maps the item's own rectangle into window coordinates, so the right-edge check covers any
  // offset from the page layout.
  const QRectF area = email->mapRectToScene(QRectF(0, 0, email->width(), email->height()));
  EXPECT_LE(area.right(), ViewHarness::kMinimumWidth);
  EXPECT_GE(email->height(), email->implicitHeight());
  harness.grab("code-long-address-420x640");
  harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
}

// The code exchange is scripted to fail with 400, so a full six-digit code leads to the wrong-code
// error. The resend label counts down from 1:00 on the virtual clock.
TEST_F(SignInViews, TheCodePageTakesDigitsOnlyAndCountsDownToAResend) {
  backend.script("POST", "/v1/auth/email/code/exchange", {.status = 400, .body = R"({"message":"no"})"});
  EmailCodeScreen code("user@example.com", "ch-1", auth.authService(), auth.apiClient());
  harness.loadWithModel("auth/email_code/EmailCodeScreen.qml", &code);
  EXPECT_EQ(harness.text("codeTitle"), "ВВЕДИ КОД");
  EXPECT_EQ(harness.text("codeSentTo"), "Отправили 6-ти значный код на почту ");
  EXPECT_EQ(harness.text("codeEmail"), "user@example.com");
  EXPECT_EQ(harness.accessibleName("codeResend"), "ОТПРАВИТЬ ПОВТОРНО (1:00)");
  EXPECT_TRUE(harness.item("codeField")->hasActiveFocus());
  harness.grabBothSizes("code-empty");

  // Non-digits are dropped: "1a2-3" keeps "123", filling boxes 0 to 2, leaving box 3 empty and
  // putting the cursor at 3.
  harness.type("1a2-3");
  EXPECT_EQ(box(harness, 0), "1");
  EXPECT_EQ(box(harness, 2), "3");
  EXPECT_EQ(box(harness, 3), "");
  EXPECT_EQ(harness.read("codeField", "text").toString(), "123");
  EXPECT_EQ(harness.read("codeField", "cursorPosition").toInt(), 3);
  harness.grabBothSizes("code-typing");

  // The sixth digit submits on its own. The test then waits for the exchange to finish and the
  // error to be set.
  harness.type("456");
  ASSERT_TRUE(RunUntil([&] { return !code.busy() && !code.errorText().isEmpty(); }));
  harness.settle();
  EXPECT_EQ(harness.text("codeError"), "Указан неправильный код");
  // After the failed code, the boxes are emptied again.
  EXPECT_EQ(box(harness, 0), "");
  // border is a grouped property object, so it is read as a QObject and its own properties are
  // queried.
  const auto* border = itemIn(harness.root(), "codeBox0")->property("border").value<QObject*>();
  EXPECT_EQ(border->property("width").toReal(), 1.0);
  // The color animates, so it is polled with RunUntil until it equals the palette's error color,
  // rather than read once.
  EXPECT_TRUE(RunUntil([&] { return border->property("color").value<QColor>() == ShellColors{}.error; }))
      << "the border turns red over 120 ms";
  harness.grabBothSizes("code-error");

  // The clock is virtual: after 59 seconds the label shows 0:01, and one more second removes the
  // time entirely.
  clock.advance(59s);
  harness.settle();
  EXPECT_EQ(harness.accessibleName("codeResend"), "ОТПРАВИТЬ ПОВТОРНО (0:01)");
  clock.advance(1s);
  harness.settle();
  EXPECT_EQ(harness.accessibleName("codeResend"), "ОТПРАВИТЬ ПОВТОРНО");
  harness.grabBothSizes("code-resend-ready");
}

}  // namespace
}  // namespace qel::testing
