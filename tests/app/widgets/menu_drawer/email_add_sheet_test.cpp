// Linking an e-mail address from the menu: the address checks, the code
// request and its countdown, the exchange on the sixth digit (once, even
// when the code is typed again while it runs), its two failures, "Назад",
// and the menu's refresh after a success.
#include "app/widgets/menu_drawer/email_add_sheet.h"
#include "fake_backend/loopback_hosts.h"
#include "app/shell/shell_palette.h"
#include "menu_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// The two endpoint paths that the request counts, the recorded bodies and the scripted replies
// below are keyed by.
constexpr char kCodeRequest[] = "/v1/auth/email/code/request";
constexpr char kCodeExchange[] = "/v1/auth/email/code/exchange";

// Each test starts with the menu open, no providers listed, and the e-mail row tapped, so the
// e-mail sheet is the top route when the body runs.
class EmailAddTest : public MenuTest {
 protected:
  EmailAddTest() {
    openMenu({});
    tap("provider_email");
  }
  // Casts the top route's model, so it holds only while the e-mail sheet stays on top of the
  // navigator.
  EmailAddSheet& sheet() { return *qobject_cast<EmailAddSheet*>(navigator.top()->model()); }
  // Select-all then Backspace empties whatever the field held before, so a loop of cases types
  // each address into an empty field.
  void typeAddress(const QString& address) {
    tap("emailAddField");
    harness.key(Qt::Key_A, Qt::ControlModifier);
    harness.key(Qt::Key_Backspace);
    harness.type(address);
  }
  // Waits for step 1 and also for the code field to have a width, because layout settles a frame
  // after the step changes and a tap before that would miss.
  void toCodeStep(const QString& address = "user@example.ru") {
    typeAddress(address);
    tap("emailAddButton");
    ASSERT_TRUE(RunUntil([&] { return sheet().step() == 1 && control("emailAddCodeField")->width() > 0; }));
    harness.settle();
  }
  QString text(const char* name) { return control(name)->property("text").toString(); }
  // Parses every recorded POST body to that path, in the order they were sent, so index 1 is the
  // second request.
  std::vector<Json> bodies(const char* path) {
    std::vector<Json> out;
    for (const auto& request : backend.requestsTo("POST", path)) out.push_back(Json::parse(request.body));
    return out;
  }
};

TEST_F(EmailAddTest, TheAddressIsCheckedBeforeAnythingIsSent) {
  ASSERT_EQ(topName(), "email-add");
  EXPECT_EQ(text("emailAddTitle"), "Добавление почты");
  EXPECT_EQ(text("emailAddHeading"), "УКАЖИ ПОЧТУ");
  EXPECT_EQ(text("emailAddSubtitle"), "Мы отправим тебе код авторизации");
  EXPECT_EQ(text("emailAddButton"), "ПОЛУЧИТЬ КОД");
  grabBoth("email-add-address");
  // Empty and whitespace-only input give the "must be filled" text. No dot in the domain, a
  // one-letter top-level part, a Cyrillic local part and an inner space each give the format
  // error.
  const std::pair<const char*, const char*> cases[] = {
      {"", "Поле должно быть заполнено"},
      {"   ", "Поле должно быть заполнено"},
      {"user@host", "Неправильный формат почты"},
      {"user@host.r", "Неправильный формат почты"},
      {"юзер@example.ru", "Неправильный формат почты"},
      {"user name@example.ru", "Неправильный формат почты"},
  };
  // The same field is reused for every case; typeAddress clears it first, and the address is
  // streamed so a failure names the case.
  for (const auto& [address, error] : cases) {
    typeAddress(QString::fromUtf8(address));
    tap("emailAddButton");
    EXPECT_EQ(sheet().errorText(), QString::fromUtf8(error)) << address;
  }
  EXPECT_TRUE(control("emailAddError")->isVisible());
  grabBoth("email-add-address-error");
  // Typing takes the error away.
  harness.type("x");
  // Typing a single character after an error clears it, even though the text is still not a valid
  // address.
  EXPECT_EQ(sheet().errorText(), "");
  // None of the six rejected attempts reached the backend.
  EXPECT_EQ(requestsTo("POST", kCodeRequest), 0u);
}

TEST_F(EmailAddTest, ATrimmedAddressGetsTheCodeAndTheCountdown) {
  // The padding spaces are trimmed before sending, and Return submits just as the button does.
  typeAddress("  user@example.ru  ");
  harness.key(Qt::Key_Return);
  ASSERT_TRUE(RunUntil([&] { return sheet().step() == 1; }));
  harness.settle();
  EXPECT_EQ(bodies(kCodeRequest), std::vector<Json>{(Json{{"email", "user@example.ru"}})});
  EXPECT_EQ(text("emailAddHeading"), "ВВЕДИ КОД");
  EXPECT_EQ(text("emailAddSentTo"), "Отправили 6-ти значный код на почту");
  EXPECT_EQ(text("emailAddEmail"), "user@example.ru");
  // The countdown starts at 1:00 with the button disabled and drawn at half opacity.
  EXPECT_EQ(text("emailAddButton"), "ОТПРАВИТЬ ПОВТОРНО (1:00)");
  EXPECT_FALSE(sheet().buttonEnabled());
  EXPECT_DOUBLE_EQ(control("emailAddButton")->opacity(), 0.5);
  grabBoth("email-add-code");
  // Virtual time: after 1 s the label reads 0:59, after 54 s more (55 s total) it reads 0:05, and
  // at 60 s the count disappears and the button is enabled again.
  clock.advance(1s);
  harness.settle();
  EXPECT_EQ(text("emailAddButton"), "ОТПРАВИТЬ ПОВТОРНО (0:59)");
  clock.advance(54s);
  harness.settle();
  EXPECT_EQ(text("emailAddButton"), "ОТПРАВИТЬ ПОВТОРНО (0:05)");
  clock.advance(5s);
  harness.settle();
  EXPECT_EQ(text("emailAddButton"), "ОТПРАВИТЬ ПОВТОРНО");
  EXPECT_TRUE(sheet().buttonEnabled());
  EXPECT_DOUBLE_EQ(control("emailAddButton")->opacity(), 1.0);

  // A resend goes to the stored address, and its new challenge is used.
  backend.script("POST", kCodeRequest, {200, R"({"challenge_id":"challenge-2"})"});
  // The resend posts the address kept from the first request, and its reply replaces the challenge
  // id.
  tap("emailAddButton");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kCodeRequest) == 2 && !sheet().loading(); }));
  harness.settle();
  EXPECT_EQ(bodies(kCodeRequest)[1], (Json{{"email", "user@example.ru"}}));
  EXPECT_EQ(text("emailAddButton"), "ОТПРАВИТЬ ПОВТОРНО (1:00)");
  // Six digits set at once start the exchange, which must carry challenge-2 from the resend rather
  // than the first challenge.
  sheet().code()->edit("123456");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kCodeExchange) == 1; }));
  EXPECT_EQ(bodies(kCodeExchange)[0], (Json{{"challenge_id", "challenge-2"}, {"code", "123456"}}));
}

// At the minimum window size, the long address must wrap onto two or more lines rather than be
// truncated. The size is restored so later grabs use the default.
TEST_F(EmailAddTest, ALongAddressIsShownWholeOnTheCodeStep) {
  const QString address = QStringLiteral("very.long.address.for.checking.the.wrapping@example-domain.test");
  toCodeStep(address);
  harness.resize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight);
  QQuickItem* email = control("emailAddEmail");
  EXPECT_EQ(email->property("text").toString(), address);
  EXPECT_FALSE(email->property("truncated").toBool());
  EXPECT_GE(email->property("lineCount").toInt(), 2);
  harness.grab("email-add-code-long-address-420x640");
  harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
}

TEST_F(EmailAddTest, AFailedRequestSaysSo) {
  // A 200 reply with no challenge_id counts as a failure: the step stays at 0, the error is shown,
  // and the console line names the cause.
  backend.script("POST", kCodeRequest, {200, R"({"ok":true})"});
  typeAddress("user@example.ru");
  tap("emailAddButton");
  ASSERT_TRUE(RunUntil([&] { return !sheet().loading(); }));
  harness.settle();
  EXPECT_EQ(sheet().step(), 0);
  EXPECT_EQ(sheet().errorText(), "Не удалось отправить код");
  EXPECT_EQ(ConsoleLines::startingWith("[EMAIL] Request code error: "),
            std::vector<std::string>{"[EMAIL] Request code error: No challenge_id"});
}

TEST_F(EmailAddTest, TheSixthDigitSendsOneExchange) {
  toCodeStep();
  // The final true holds this reply until backend.release(), so the exchange stays pending while
  // the code is retyped.
  backend.script("POST", kCodeExchange, {200, R"({})", "application/json", 0ms, true});
  tap("emailAddCodeField");
  harness.type("12345");
  // Five digits send nothing; only the sixth triggers the exchange.
  EXPECT_EQ(requestsTo("POST", kCodeExchange), 0u);
  harness.type("6");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kCodeExchange) == 1; }));
  EXPECT_TRUE(sheet().loading());
  grabBoth("email-add-verifying");
  // The code typed again while the exchange is held starts nothing more.
  sheet().code()->edit("");
  sheet().code()->edit("654321");
  harness.settle();
  EXPECT_EQ(requestsTo("POST", kCodeExchange), 1u);
  backend.release();
  // Once released, the sheet pops back to the menu, shows the snack, and asks for exactly one
  // profile refresh.
  ASSERT_TRUE(RunUntil([&] { return drawer().linking().isEmpty() && snack() == "Почта привязана"; }));
  EXPECT_EQ(requestsTo("POST", kCodeExchange), 1u);
  EXPECT_EQ(topName(), "menu-drawer");
  EXPECT_EQ(profileRefreshes, 1);
}

TEST_F(EmailAddTest, ARefusedCodeEmptiesTheBoxes) {
  toCodeStep();
  struct Case {
    const char* name;
    bool refusedPort;
    const char* error;
    const char* console;
  };
  // A 400 reply maps to the wrong-code text and logs the server's message. An unreachable port
  // maps to the check-failed text with nothing after the log prefix.
  const Case cases[] = {
      {"a 4xx reply", false, "Неправильный код", "[EMAIL] Verify code error: code expired"},
      {"a refused port", true, "Не удалось проверить код", "[EMAIL] Verify code error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 400 is scripted in both cases; in the refused-port case the base URL points elsewhere,
    // so the scripted reply is never reached.
    backend.script("POST", kCodeExchange, {400, R"({"message":"code expired"})"});
    RefusedPort refused;
    if (c.refusedPort) api().setBaseUrl(refused.url());
    tap("emailAddCodeField");
    harness.type("111111");
    ASSERT_TRUE(RunUntil([&] { return !sheet().loading(); }));
    harness.settle();
    EXPECT_EQ(sheet().errorText(), QString::fromUtf8(c.error));
    // After a refusal the boxes are emptied and focus stays on the field, so the next code can be
    // typed straight away.
    EXPECT_EQ(sheet().code()->text(), "");
    EXPECT_TRUE(control("emailAddCodeField")->hasActiveFocus());
    EXPECT_FALSE(ConsoleLines::startingWith(c.console).empty());
    if (!c.refusedPort) grabBoth("email-add-code-error");
    api().setBaseUrl("");
  }
  EXPECT_EQ(topName(), "email-add");
}

// 20 s pass on the code step before going back; the second request must still restart the
// countdown at 1:00, not resume at 0:40.
TEST_F(EmailAddTest, BackKeepsTheAddressAndAStartAgainCountsFromSixty) {
  toCodeStep("keep@example.ru");
  clock.advance(20s);
  tap("emailAddBack");
  EXPECT_EQ(sheet().step(), 0);
  EXPECT_EQ(control("emailAddField")->property("text").toString(), "keep@example.ru");
  EXPECT_EQ(topName(), "email-add");
  tap("emailAddButton");
  ASSERT_TRUE(RunUntil([&] { return sheet().step() == 1; }));
  harness.settle();
  EXPECT_EQ(text("emailAddButton"), "ОТПРАВИТЬ ПОВТОРНО (1:00)");
  EXPECT_EQ(requestsTo("POST", kCodeRequest), 2u);
  // The first Back returns from the code step to the address step; the second leaves the sheet.
  // Neither shows a snack.
  tap("emailAddBack");
  tap("emailAddBack");
  EXPECT_EQ(topName(), "menu-drawer");
  EXPECT_EQ(snack(), "");
}

// Closing from the code step leaves no linking in progress and asks for no profile refresh.
TEST_F(EmailAddTest, TheCloseButtonLeavesWithoutAResult) {
  toCodeStep();
  tap("emailAddClose");
  EXPECT_EQ(topName(), "menu-drawer");
  harness.settle();
  EXPECT_EQ(drawer().linking(), "");
  EXPECT_EQ(profileRefreshes, 0);
}


// The sheet marks no box to be typed, as the sign-in page does: all six
// carry the hairline border, and all six the error colour after a refusal.
TEST_F(EmailAddTest, AllSixBoxesCarryTheHairlineBorderOrTheErrorColour) {
  toCodeStep();
  // Checks both the colour and the 1.0 width on each of the six boxes, named emailAddCodeBox0 to
  // emailAddCodeBox5.
  const auto expectBorders = [&](const char* state, const QColor& color) {
    for (int i = 0; i < 6; ++i) {
      QObject* border = control(QStringLiteral("emailAddCodeBox%1").arg(i))->property("border").value<QObject*>();
      EXPECT_EQ(border->property("color").value<QColor>(), color) << state << " box " << i;
      EXPECT_DOUBLE_EQ(border->property("width").toReal(), 1.0) << state << " box " << i;
    }
  };
  tap("emailAddCodeField");
  ASSERT_TRUE(control("emailAddCodeField")->hasActiveFocus());
  // With focus in an empty field no box is singled out: all six use the border colour, and the
  // same holds after two digits.
  expectBorders("empty", ShellPalette::instance().border());
  harness.type("12");
  expectBorders("two digits", ShellPalette::instance().border());
  backend.script("POST", kCodeExchange, {400, R"({"message":"code expired"})"});
  harness.type("3456");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kCodeExchange) == 1 && !sheet().loading(); }));
  harness.settle();
  // The refused exchange turns all six boxes to the error colour at the same width.
  expectBorders("refused", ShellPalette::instance().error());
}

}  // namespace
}  // namespace qel::testing
