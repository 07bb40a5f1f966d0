// The e-mail road against the loopback backend: the address check, the
// code exchange one at a time, the replies of both shapes and the resend
// wait in virtual time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <functional>
#include <memory>

#include "app/auth/email_code/email_code_screen.h"
#include "app/auth/email_login/email_address.h"
#include "app/auth/email_login/email_login_screen.h"
#include "fake_backend/loopback_hosts.h"
#include "sign_in_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Bodies posted to the request path carry the address and are answered with a challenge id. Bodies
// posted to the exchange path carry the typed code.
const char* const kRequest = "/v1/auth/email/code/request";
const char* const kExchange = "/v1/auth/email/code/exchange";

// The cases show that the top-level domain needs at least two ASCII letters. A look-alike Cyrillic
// letter or a Cyrillic domain fails, and so does a trailing newline.
TEST(EmailAddress, FollowsTheAddressPattern) {
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"user@example.com", true},         {"first.last+tag%x-y@mail.example.org", true},
      {"a@b.co", true},                   {"user@example.c", false},
      {"usеr@example.com", false},  // Cyrillic е
      {"user@пример.рф", false},          {"user@example", false},
      {"@example.com", false},            {"user@@example.com", false},
      {"user example@x.com", false},      {"user@example.com\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidEmail(QString::fromUtf8(c.address)), c.valid) << c.address;
}

// The fixture keeps one login screen on the loopback backend. It records each codeSent as an
// address and challenge id pair, and each signedIn flag in order.
class EmailSignIn : public SignInTest {
 protected:
  EmailSignIn() {
    QObject::connect(&login, &EmailLoginScreen::codeSent, [this](const QString& email, const QString& id) {
      sent.emplace_back(email.toStdString(), id.toStdString());
    });
  }
  // The code screen always gets the fixed address and challenge "ch-1". The client parameter lets
  // one test aim the exchange at a port that refuses connections.
  std::unique_ptr<EmailCodeScreen> codeScreen(ApiClient& api) {
    auto screen = std::make_unique<EmailCodeScreen>("user@example.com", "ch-1", auth.authService(), api);
    QObject::connect(screen.get(), &EmailCodeScreen::signedIn, [this](bool isNew) { signedIn.push_back(isNew); });
    return screen;
  }
  std::unique_ptr<EmailCodeScreen> codeScreen() { return codeScreen(auth.apiClient()); }
  // Reads the "code" field of every exchange body in posting order, so a test can see exactly
  // which codes reached the backend and how many.
  std::vector<std::string> exchangedCodes() const {
    std::vector<std::string> codes;
    for (const auto& body : bodiesOf(kExchange)) codes.push_back(nlohmann::json::parse(body)["code"]);
    return codes;
  }

  // It is built after the base fixture, so the auth provider it uses already points at the
  // loopback backend.
  EmailLoginScreen login{auth.authService(), auth.apiClient()};
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<bool> signedIn;
};

// Sending with nothing typed shows the empty-field error. A whitespace-only edit clears the error,
// but sending it fails the same way, so spaces are trimmed before the check.
TEST_F(EmailSignIn, TheAddressIsCheckedTrimmedAndSent) {
  login.sendCode();
  EXPECT_EQ(login.errorText(), "Поле должно быть заполнено");
  login.edit("   ");
  EXPECT_EQ(login.errorText(), "");
  login.sendCode();
  EXPECT_EQ(login.errorText(), "Поле должно быть заполнено");
  login.edit("user@example.c");
  login.sendCode();
  EXPECT_EQ(login.errorText(), "Неправильный формат почты");
  // Neither rejected address caused a request to be posted.
  EXPECT_EQ(backend.requests().size(), 0u);

  // Leading spaces and the trailing tab are trimmed from the posted body and from the codeSent
  // signal.
  login.edit("  user@example.com \t");
  login.sendCode();
  EXPECT_TRUE(login.busy());
  // A second send while busy must not post again. The single entry in both sent and the request
  // bodies shows only one request went out.
  login.sendCode();  // Enter while the request runs
  ASSERT_TRUE(RunUntil([&] { return !login.busy(); }));
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"user@example.com", "challenge-1"}}));
  EXPECT_EQ(bodiesOf(kRequest), std::vector<std::string>{R"({"email":"user@example.com"})"});
  // email() returns the raw typed text, untrimmed.
  EXPECT_EQ(login.email(), "  user@example.com \t") << "the field keeps what was typed";
}

// A failing status with a message shows that message. A challenge id wrapped in "result", or given
// as a number, is not accepted and shows the generic text instead.
TEST_F(EmailSignIn, AFailedCodeRequestShowsTheBackendsWordsOrTheGenericText) {
  struct Case {
    ScriptedReply answer;
    const char* shown;
  } cases[] = {
      {{.status = 429, .body = R"({"message":"Слишком часто"})"}, "Слишком часто"},
      {{.body = R"({"result":{"challenge_id":"x"}})"}, "Возникла ошибка, повторите попытку"},
      {{.body = R"({"challenge_id":7})"}, "Возникла ошибка, повторите попытку"},
  };
  login.edit("user@example.com");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    backend.script("POST", kRequest, c.answer);
    login.sendCode();
    ASSERT_TRUE(RunUntil([&] { return !login.busy(); }));
    EXPECT_EQ(login.errorText(), QString::fromUtf8(c.shown));
  }
  // No case emitted codeSent. clear() then empties both the error and the field.
  EXPECT_TRUE(sent.empty());
  login.clear();
  EXPECT_EQ(login.errorText(), "");
  EXPECT_EQ(login.email(), "");
}

// Tokens are read from result.token_pair, from flat top-level fields, or from a top-level
// token_pair. A missing refresh token is stored as an empty string. An is_new_user given as the
// string "yes" reads as false.
TEST_F(EmailSignIn, BothReplyShapesSignIn) {
  struct Case {
    const char* reply;
    const char* refresh;
    bool isNewUser;
  } cases[] = {
      {R"({"result":{"token_pair":{"access_token":"acc-1","refresh_token":"ref-1"},"is_new_user":true}})", "ref-1",
       true},
      {R"({"access_token":"acc-1","refresh_token":"ref-2","is_new_user":true})", "ref-2", true},
      {R"({"result":{"token_pair":{"access_token":"acc-1"}},"is_new_user":true})", "", true},
      {R"({"token_pair":{"access_token":"acc-1","refresh_token":"r"},"is_new_user":"yes"})", "r", false},
  };
  // signedIn is cleared and a new screen is built for each case, but the secret store persists.
  // Each refresh expectation therefore also shows that the previous case's value was overwritten.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    signedIn.clear();
    backend.script("POST", kExchange, {.body = c.reply});
    auto screen = codeScreen();
    // Filling the sixth digit alone starts the exchange; no separate submit call is made.
    screen->code()->edit("123456");
    ASSERT_TRUE(RunUntil([&] { return !signedIn.empty(); }));
    EXPECT_EQ(signedIn, std::vector<bool>{c.isNewUser});
    EXPECT_EQ(secret("access_token"), "acc-1");
    EXPECT_EQ(secret("refresh_token"), c.refresh);
  }
}

// A pair with only a refresh token, an empty access token, and an empty object each end in the
// generic text with the boxes emptied. None of them signs in or stores an access token.
TEST_F(EmailSignIn, AReplyWithoutAnAccessTokenStoresNothing) {
  const char* replies[] = {R"({"result":{"token_pair":{"refresh_token":"r"}}})",
                           R"({"access_token":"","refresh_token":"r"})", R"({})"};
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    backend.script("POST", kExchange, {.body = reply});
    auto screen = codeScreen();
    screen->code()->edit("123456");
    ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->errorText(), "Возникла ошибка, повторите попытку");
    EXPECT_EQ(screen->code()->text(), "");
  }
  EXPECT_TRUE(signedIn.empty());
  EXPECT_EQ(secret("access_token"), std::nullopt);
}

// With no credential store, the tokens go to the owner-only file. Whatever
// stands at its name and cannot serve is kept aside, and the sign-in
// completes into a new file.
TEST_F(EmailSignIn, ADamagedTokenFileIsKeptAsideAndTheSignInCompletes) {
  // Returns a damage step that writes the given bytes at the path. The two cases with unparsable
  // contents use it.
  const auto write = [](const QByteArray& content) {
    return [content](const QString& path) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(content);
    };
  };
  struct Case {
    const char* name;
    std::function<void(const QString&)> damage;
    std::string cause;
  };
  // Each damage leaves something at the token file's name that cannot be read as an object. The
  // cause is the wording expected in the console note.
  const std::vector<Case> cases = {
      {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }, "is a folder"},
      {"a dangling link", [](const QString& path) { ASSERT_TRUE(QFile::link(path + ".gone", path)); }, "is a link"},
      {"cut short", write(R"({"access_token":"old)"), "does not parse"},
      {"not an object", write(R"(["old"])"), "does not parse"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh storage root each round keeps a previous round's set-aside file out of this round's
    // count.
    storage_paths::setRoot(QString::fromStdString((root.path() / ("round-" + std::to_string(++round))).string()));
    const QString file = SecretStore::instance().fallbackFilePath();
    const QString folder = QFileInfo(file).path();
    // The parent folder has to exist before a folder, link or file can be put at the token file's
    // name.
    ASSERT_TRUE(QDir().mkpath(folder));
    c.damage(file);

    signedIn.clear();
    backend.script("POST", kExchange, {.body = R"({"access_token":"acc-1","refresh_token":"ref-1"})"});
    auto screen = codeScreen();
    screen->code()->edit("123456");
    ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->errorText().toStdString(), "");
    EXPECT_EQ(signedIn, std::vector<bool>{false});
    // A separate SecretStore over the same folder reads the token back, which shows it was written
    // to the new file there.
    EXPECT_EQ(Await(SecretStore(QStringLiteral("qel"), folder).read("access_token")), "acc-1");
    // The name now holds a regular file, not the folder or link that was there before.
    EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());

    // The filter also takes in system and hidden entries, so the set-aside item is listed whatever
    // its kind. Exactly one damaged-* entry must appear.
    const QStringList aside =
        QDir(folder).entryList({"secrets.json.damaged-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    // The note must name the file, the cause and the set-aside path, and it must appear exactly
    // once.
    const std::string note = "[SECRETS] " + file.toStdString() + " " + c.cause + "; kept as " +
                             QDir(folder).filePath(aside.first()).toStdString() +
                             ", going on without the secrets it held";
    EXPECT_EQ(ConsoleLines::startingWith(note).size(), 1u) << note;
  }
}

// The exchange is held open by the backend. Dropping back to five digits and typing a different
// sixth while it is held must not post again, so only "123456" reaches the backend.
TEST_F(EmailSignIn, TheSixthDigitSendsOneExchangeAlsoWhenRetypedWhileItIsHeld) {
  backend.script("POST", kExchange, {.body = R"({"access_token":"acc-1"})", .hang = true});
  auto screen = codeScreen();
  screen->code()->edit("12345");
  // Letting events settle with five digits shows that no exchange starts before the sixth.
  Settle();
  EXPECT_EQ(backend.requests().size(), 0u);
  screen->code()->edit("123456");
  EXPECT_TRUE(screen->busy());
  // Resend stays disabled while the exchange runs.
  EXPECT_FALSE(screen->resendEnabled());
  screen->code()->edit("12345");
  screen->code()->edit("123457");
  waitForRequests(1);
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return !signedIn.empty(); }));
  EXPECT_EQ(exchangedCodes(), std::vector<std::string>{"123456"});
}

// "12-34 56 78" cleans to "123456" and is sent. The 400 reply shows the fixed wrong-code text, not
// the backend's marked-up message. The boxes are emptied and focus is requested once. The next
// typed digit clears the error, and the next full code sends a second exchange.
TEST_F(EmailSignIn, ARefusedCodeEmptiesTheBoxesAndRetypingChecksAgain) {
  backend.script("POST", kExchange, {.status = 400, .body = R"({"message":"<b>bad</b>"})"});
  auto screen = codeScreen();
  int focus = 0;
  QObject::connect(screen.get(), &EmailCodeScreen::focusRequested, [&] { ++focus; });
  screen->code()->edit("12-34 56 78");
  ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
  EXPECT_EQ(screen->errorText(), "Указан неправильный код");
  EXPECT_EQ(screen->code()->text(), "");
  EXPECT_EQ(focus, 1);
  screen->code()->edit("6");
  EXPECT_EQ(screen->errorText(), "");
  screen->code()->edit("654321");
  ASSERT_TRUE(RunUntil([&] { return !signedIn.empty(); }));
  EXPECT_EQ(exchangedCodes(), (std::vector<std::string>{"123456", "654321"}));
}

// The provider's client is aimed at a port that refuses connections, so no reply arrives. The
// result is the generic text and emptied boxes.
TEST_F(EmailSignIn, AnUnreachableBackendGivesTheGenericText) {
  RefusedPort refused;
  QelAuthProvider offline{settingsFor(refused.url())};
  auto screen = codeScreen(offline.apiClient());
  screen->code()->edit("123456");
  ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
  EXPECT_EQ(screen->errorText(), "Возникла ошибка, повторите попытку");
  EXPECT_EQ(screen->code()->text(), "");
}

// The wait starts with the screen itself. A resend tapped at 0 s posts nothing. At 60 s the time
// suffix is gone and the button is enabled.
TEST_F(EmailSignIn, TheResendWaitsAMinuteAndAReplyWithoutAnIdKeepsTheOldOne) {
  auto screen = codeScreen();
  EXPECT_EQ(screen->resendText(), "ОТПРАВИТЬ ПОВТОРНО (1:00)");
  EXPECT_FALSE(screen->resendEnabled());
  screen->resendCode();
  clock.advance(59s);
  EXPECT_EQ(screen->resendText(), "ОТПРАВИТЬ ПОВТОРНО (0:01)");
  EXPECT_FALSE(screen->resendEnabled());
  clock.advance(1s);
  EXPECT_EQ(screen->resendText(), "ОТПРАВИТЬ ПОВТОРНО");
  EXPECT_TRUE(screen->resendEnabled());
  EXPECT_EQ(backend.requests().size(), 0u);

  // A reply with an empty result leaves challenge "ch-1" in place. It still empties the typed
  // digits and restarts the full 60 s wait.
  backend.script("POST", kRequest, {.body = R"({"result":{}})"});
  screen->code()->edit("12");
  screen->resendCode();
  EXPECT_TRUE(screen->busy());
  ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
  EXPECT_EQ(bodiesOf(kRequest), std::vector<std::string>{R"({"email":"user@example.com"})"});
  EXPECT_EQ(screen->challengeId(), "ch-1");
  EXPECT_EQ(screen->code()->text(), "");
  EXPECT_EQ(screen->resendText(), "ОТПРАВИТЬ ПОВТОРНО (1:00)");

  clock.advance(60s);
  // A flat challenge_id replaces the current id.
  backend.script("POST", kRequest, {.body = R"({"challenge_id":"ch-2"})"});
  screen->resendCode();
  ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
  EXPECT_EQ(screen->challengeId(), "ch-2");

  clock.advance(60s);
  // A failing resend shows the backend's message and leaves resend enabled for another try.
  backend.script("POST", kRequest, {.status = 500, .body = R"({"message":"Попробуй позже"})"});
  screen->resendCode();
  ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
  EXPECT_EQ(screen->errorText(), "Попробуй позже");
  EXPECT_TRUE(screen->resendEnabled());
}

// The resend is held open while a full code is typed. No exchange is posted, even after the resend
// finishes and events settle.
TEST_F(EmailSignIn, ACodeTypedWhileAResendRunsStartsNoCheck) {
  backend.script("POST", kRequest, {.hang = true});
  auto screen = codeScreen();
  clock.advance(60s);
  screen->resendCode();
  waitForRequests(1);
  screen->code()->edit("123456");
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return !screen->busy(); }));
  Settle();
  EXPECT_EQ(backend.count("POST", kExchange), 0u);
}

}  // namespace
}  // namespace qel::testing
