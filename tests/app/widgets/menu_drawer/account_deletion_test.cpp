// Account deletion from the menu: the linked address it needs, the two
// warnings, where the backend may put the challenge, the code sheet's
// checks, what counts as a confirmed deletion, and one request however
// often "ОТПРАВИТЬ КОД" is pressed.
#include <QImage>

#include "app/widgets/menu_drawer/delete_account_code_sheet.h"
#include "app/widgets/menu_drawer/menu_confirm_sheet.h"
#include "app/shell/shell_palette.h"
#include "menu_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Request paths are matched against the requests the scripted backend has recorded.
constexpr char kDeletionRequest[] = "/v1/auth/account-deletion/request";
constexpr char kDeletionConfirm[] = "/v1/auth/account-deletion/confirm";

class AccountDeletionTest : public MenuTest {
 protected:
  // Opens the menu with one linked mail provider at the given address.
  void openWithMail(const char* address = "user@example.ru") { openMenu({{provider(kMailType, address)}}); }
  QString text(const char* name) { return control(name)->property("text").toString(); }
  // Through both warnings to the request.
  void toRequest() {
    tap("menuDeleteAccount");
    ASSERT_EQ(topName(), "delete-warning");
    tap("confirmSheetConfirm");
    ASSERT_EQ(topName(), "delete-confirm");
    tap("confirmSheetConfirm");
  }
  void toCodeSheet() {
    toRequest();
    // The request completes asynchronously, so the helper waits until the code sheet is on top.
    ASSERT_TRUE(RunUntil([&] { return topName() == "delete-code"; }));
    harness.settle();
  }
  // qobject_cast gives null when the top route's model is not a DeleteAccountCodeSheet, so this is
  // only used while the code sheet is on top.
  DeleteAccountCodeSheet& codeSheet() { return *qobject_cast<DeleteAccountCodeSheet*>(navigator.top()->model()); }
  // Focuses the field, types the code and presses confirm.
  void enterCode(const QString& code) {
    tap("deleteCodeField");
    harness.type(code);
    tap("deleteCodeConfirm");
  }
};

TEST_F(AccountDeletionTest, WithoutALinkedAddressNothingStarts) {
  // The loop covers two cases: no mail provider at all (null) and a provider whose address is the
  // empty string. Both must show the snack and stay on the menu.
  for (const char* address : {static_cast<const char*>(nullptr), ""}) {
    openMenu({address ? std::vector<Json>{provider(kMailType, address)} : std::vector<Json>{}});
    tap("menuDeleteAccount");
    EXPECT_EQ(snack(), "Привяжите почту, чтобы удалить аккаунт");
    EXPECT_EQ(topName(), "menu-drawer");
    // Clears the snack and closes the menu so the next pass starts from the same state.
    SnackBars::instance().clear();
    closeMenu();
  }
  EXPECT_EQ(requestsTo("POST", kDeletionRequest), 0u);
}

TEST_F(AccountDeletionTest, BothWarningsSayWhatHappens) {
  openWithMail();
  tap("menuDeleteAccount");
  EXPECT_EQ(text("sheetTitle"), "УДАЛИТЬ АККАУНТ?");
  EXPECT_EQ(text("sheetText"),
            QStringLiteral("Аккаунт будет удалён через 14 дней. В течение этого срока его можно восстановить — "
                           "напишите на " QEL_SUPPORT_EMAIL ".\n\nПодписка не возобновится автоматически. После "
                           "удаления данные восстановить нельзя."));
  EXPECT_EQ(text("confirmSheetCancel"), "ОТМЕНА");
  EXPECT_EQ(text("confirmSheetConfirm"), "ПРОДОЛЖИТЬ");
  grabBoth("delete-warning");
  tap("confirmSheetConfirm");
  EXPECT_EQ(text("sheetTitle"), "ТОЧНО УДАЛИТЬ?");
  EXPECT_EQ(text("sheetText"),
            "На user@example.ru придёт код подтверждения. После ввода кода аккаунт уйдёт на удаление (14 дней до "
            "полной очистки).");
  EXPECT_EQ(text("confirmSheetConfirm"), "ОТПРАВИТЬ КОД");
  grabBoth("delete-final");
  // Cancelling on the second sheet returns straight to the menu without sending a request.
  tap("confirmSheetCancel");
  EXPECT_EQ(topName(), "menu-drawer");
  EXPECT_EQ(requestsTo("POST", kDeletionRequest), 0u);
}

// Each of the three sheets is a card 8 clear of the window's sides and
// bottom, with every corner rounded off the drawn picture, and whole inside
// the smallest window.
TEST_F(AccountDeletionTest, EachSheetIsACardClearOfTheWindowsEdges) {
  openWithMail();
  // Runs at the default size and at the minimum size. The card must sit 8 from the left, right and
  // bottom, so for a window W wide it spans x 8 to W−8. Pixels taken 1–2 inside each corner must
  // not be the surface colour, which shows the corners are rounded, while a point 4 above the
  // bottom centre must be.
  const auto check = [&](const char* sheet) {
    for (const QSize size : {QSize(ViewHarness::kWidth, ViewHarness::kHeight),
                             QSize(ViewHarness::kMinimumWidth, ViewHarness::kMinimumHeight)}) {
      SCOPED_TRACE(std::string(sheet) + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      harness.resize(size.width(), size.height());
      QQuickItem* card = control("sheetCard");
      const QRectF drawn = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
      EXPECT_EQ(drawn.left(), 8);
      EXPECT_EQ(drawn.right(), size.width() - 8);
      EXPECT_EQ(drawn.bottom(), size.height() - 8);
      EXPECT_GE(drawn.top(), 0) << "cut off at the top";
      const QImage image(harness.grab(
          QStringLiteral("card-%1-%2x%3").arg(QString::fromLatin1(sheet)).arg(size.width()).arg(size.height())));
      const QColor surface = ShellPalette::instance().surface();
      const auto at = [&](qreal x, qreal y) { return image.pixelColor(QPointF(x, y).toPoint()); };
      EXPECT_EQ(at(drawn.center().x(), drawn.bottom() - 4), surface) << "the card's own fill";
      for (const QPointF corner : {drawn.topLeft() + QPointF(1, 1), drawn.topRight() + QPointF(-2, 1),
                                   drawn.bottomLeft() + QPointF(1, -2), drawn.bottomRight() + QPointF(-2, -2)})
        EXPECT_NE(at(corner.x(), corner.y()), surface) << "a square corner at " << corner.x() << "," << corner.y();
    }
    // Returns to the default size so the next tap happens in the window the test opened with.
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
  };
  tap("menuDeleteAccount");
  check("delete-warning");
  tap("confirmSheetConfirm");
  check("delete-confirm");
  tap("confirmSheetConfirm");
  ASSERT_TRUE(RunUntil([&] { return topName() == "delete-code"; }));
  harness.settle();
  check("delete-code");
}

TEST_F(AccountDeletionTest, TheChallengeIsReadWhereTheBackendPutsIt) {
  struct Case {
    const char* reply;
    bool opens;
  };
  // The id is found at the top level or under "result". When a "result" object is present without
  // an id, the top-level id is not used. An empty id fails like a missing one. That makes 3
  // failing replies, which matches the 3 console lines checked at the end.
  const Case cases[] = {
      {R"({"challenge_id":"d-top"})", true},
      {R"({"result":{"challenge_id":"d-nested"}})", true},
      {R"({"result":{},"challenge_id":"d-top"})", false},
      {R"({"challenge_id":""})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    SnackBars::instance().clear();
    // The reply is scripted before the menu opens, so the first request of each pass gets it.
    backend.script("POST", kDeletionRequest, {200, c.reply});
    openWithMail();
    toRequest();
    ASSERT_TRUE(RunUntil([&] { return c.opens ? topName() == "delete-code" : snack() != ""; }));
    harness.settle();
    if (c.opens) {
      EXPECT_EQ(text("sheetTitle"), "ВВЕДИТЕ КОД");
      EXPECT_EQ(text("sheetText"),
                "Мы отправили код на user@example.ru. После подтверждения аккаунт уйдёт на удаление через 14 дней.");
      // Pops the code sheet so the menu is on top again before closing it.
      navigator.pop();
    } else {
      EXPECT_EQ(snack(), "Не удалось отправить код: challenge_id missing in response");
      EXPECT_EQ(topName(), "menu-drawer");
    }
    closeMenu();
  }
  // The first request's body carries the linked address.
  EXPECT_EQ(backend.requestsTo("POST", kDeletionRequest)[0].body, R"({"email":"user@example.ru"})");
  EXPECT_EQ(ConsoleLines::startingWith("[MenuDrawer] requestAccountDeletion failed: ").size(), 3u);
}

TEST_F(AccountDeletionTest, ARefusedRequestShowsTheFailure) {
  backend.script("POST", kDeletionRequest, {403, R"({"message":"not allowed"})"});
  openWithMail();
  toRequest();
  ASSERT_TRUE(RunUntil([&] { return snack() != ""; }));
  EXPECT_TRUE(snack().startsWith("Не удалось отправить код: "));
  EXPECT_TRUE(snack().contains("not allowed"));
}

TEST_F(AccountDeletionTest, SendCodePressedTwiceSendsOneRequest) {
  // The trailing true pairs with backend.release() below, so the request stays in flight while the
  // second press happens.
  backend.script("POST", kDeletionRequest, {200, R"({"challenge_id":"d1"})", "application/json", 0ms, true});
  openWithMail();
  toRequest();
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kDeletionRequest) == 1; }));
  // A second way in while the first request runs sends nothing more.
  toRequest();
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kDeletionRequest) == 1; }));
  harness.settle();
  EXPECT_EQ(requestsTo("POST", kDeletionRequest), 1u);
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return topName() == "delete-code"; }));
  harness.settle();
  // Even after the reply arrives and the code sheet opens, there is still exactly one request.
  EXPECT_EQ(requestsTo("POST", kDeletionRequest), 1u);
}

TEST_F(AccountDeletionTest, AnEmptyCodeIsRefusedHere) {
  openWithMail();
  toCodeSheet();
  // A code of only spaces is refused before any request is made, and the error label is shown.
  enterCode("   ");
  EXPECT_EQ(codeSheet().errorText(), "Введите код из письма");
  EXPECT_TRUE(control("deleteCodeError")->isVisible());
  EXPECT_EQ(requestsTo("POST", kDeletionConfirm), 0u);
  grabBoth("delete-code-empty");
}

TEST_F(AccountDeletionTest, OnlyATrueDeletedLogsOut) {
  struct Case {
    const char* reply;
    bool deleted;
  };
  // Only a JSON boolean true counts, at the top level or under "result". The string "true" and the
  // number 1 are refused, and a false under "result" wins over a top-level true.
  const Case cases[] = {
      {R"({"deleted":true})", true},
      {R"({"result":{"deleted":true}})", true},
      {R"({"deleted":"true"})", false},
      {R"({"deleted":1})", false},
      {R"({"result":{"deleted":false},"deleted":true})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(DeleteAccountCodeSheet::deletionConfirmed(Json::parse(c.reply)), c.deleted);
  }
  openWithMail();
  toCodeSheet();
  // A 200 reply without a boolean true keeps the sheet open, shows the error under the field and
  // does not log out.
  backend.script("POST", kDeletionConfirm, {200, R"({"deleted":"true"})"});
  enterCode("123456");
  ASSERT_TRUE(RunUntil([&] { return !codeSheet().busy(); }));
  harness.settle();
  EXPECT_EQ(codeSheet().errorText(), "Не удалось подтвердить: Сервер не подтвердил удаление");
  EXPECT_EQ(topName(), "delete-code");
  EXPECT_EQ(logouts, 0);
  grabBoth("delete-code-failed");

  // The same challenge goes again with the corrected code.
  backend.script("POST", kDeletionConfirm, {200, R"({"result":{"deleted":true}})", "application/json", 0ms, true});
  tap("deleteCodeConfirm");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kDeletionConfirm) == 2; }));
  harness.settle();
  EXPECT_TRUE(codeSheet().busy());
  grabBoth("delete-code-busy");
  tap("deleteCodeConfirm");
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return logouts > 0; }));
  harness.settle();
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(requestsTo("POST", kDeletionConfirm), 2u);
  // The second confirm reuses the challenge id from the request and the code that is still in the
  // field.
  EXPECT_EQ(backend.requestsTo("POST", kDeletionConfirm)[1].body, R"({"challenge_id":"deletion-1","code":"123456"})");
  // The code sheet closed itself; the menu is left to the main screen's logout.
  EXPECT_EQ(topName(), "menu-drawer");
}

// The close button stays live while the confirmation runs; the account is
// deleted all the same, so the user is signed out all the same.
TEST_F(AccountDeletionTest, ClosingTheCodeSheetWhileTheConfirmationRunsStillLogsOutOnce) {
  // The confirm is held in flight while the sheet is closed. The release afterwards must still log
  // out exactly once.
  openWithMail();
  toCodeSheet();
  backend.script("POST", kDeletionConfirm, {200, R"({"deleted":true})", "application/json", 0ms, true});
  enterCode("123456");
  ASSERT_TRUE(RunUntil([&] { return requestsTo("POST", kDeletionConfirm) == 1; }));
  tap("sheetClose");
  ASSERT_TRUE(RunUntil([&] { return topName() == "menu-drawer"; }));
  harness.settle();
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return logouts > 0; }));
  harness.settle();
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(topName(), "menu-drawer") << "nothing else was closed";
}

TEST_F(AccountDeletionTest, ABackendRefusalIsShownUnderTheField) {
  // A 400 reply's message appears under the field, prefixed, and no logout happens.
  backend.script("POST", kDeletionConfirm, {400, R"({"message":"wrong code"})"});
  openWithMail();
  toCodeSheet();
  enterCode("000000");
  ASSERT_TRUE(RunUntil([&] { return !codeSheet().errorText().isEmpty(); }));
  EXPECT_TRUE(codeSheet().errorText().startsWith("Не удалось подтвердить: "));
  EXPECT_TRUE(codeSheet().errorText().contains("wrong code"));
  EXPECT_EQ(logouts, 0);
}


// The field always has the focus and centres its text; its hint is there
// for as long as nothing is typed.
TEST_F(AccountDeletionTest, TheCodeFieldShowsItsHintWhileEmpty) {
  openWithMail();
  toCodeSheet();
  // The field has focus as soon as the sheet opens. Typing one character hides the hint, and
  // Backspace back to empty shows it again.
  ASSERT_TRUE(control("deleteCodeField")->hasActiveFocus());
  EXPECT_TRUE(harness.visible("deleteCodeHint"));
  EXPECT_EQ(text("deleteCodeHint"), "••••••");
  EXPECT_EQ(control("deleteCodeHint")->property("color").value<QColor>(), ShellPalette::instance().textMuted());
  grabBoth("delete-code-hint");
  harness.type("4");
  EXPECT_FALSE(harness.visible("deleteCodeHint"));
  harness.key(Qt::Key_Backspace);
  EXPECT_TRUE(harness.visible("deleteCodeHint"));
}

}  // namespace
}  // namespace qel::testing
