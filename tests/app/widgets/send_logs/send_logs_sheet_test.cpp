// The send-logs sheet through the real route host over two pages, driving
// the real log upload against the loopback backend in virtual time.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/services/diagnostics/log_upload_fixture.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/navigator/navigator.h"
#include "app/widgets/send_logs/send_logs_sheet_state.h"
#include "support/view_harness/view_harness.h"

namespace qel::testing {
namespace {

// The objectNames of the per-phase bodies; shownBody expects exactly one of them visible at a
// time.
const QStringList kBodies = {"sendLogsIdle", "sendLogsSending", "sendLogsSuccess", "sendLogsCooldown",
                             "sendLogsError"};

// Two pages sit under the sheet, so a close that popped more than the sheet would show as a depth
// below 2.
class SendLogsSheetTest : public LogUploadTest {
 protected:
  SendLogsSheetTest() {
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(navigator.get())}});
    for (const char* name : {"/main", "/other"})
      navigator->push(RouteSpec::page(QString::fromLatin1(name),
                                      basePageUrl()));
    harness.settle();
  }
  // Resetting here destroys the navigator and its routes while the harness still exists; by member
  // order the harness would otherwise be destroyed first.
  ~SendLogsSheetTest() override {
    navigator.reset();
    MotionSwitch::instance().setAnimationsEnabled(true);
  }

  void open() {
    // A closed sheet's view may linger a turn; its controls share the names.
    ASSERT_TRUE(RunUntil([&] { return !harness.has(QStringLiteral("route:send-logs")); }));
    // The route id is kept so state() and sheetShown() can find or miss the sheet later.
    sheet = openSendLogsSheet(*navigator, api());
    harness.settle();
    // The sheet stands on the window's bottom once laid out.
    ASSERT_TRUE(RunUntil([&] {
      QQuickItem* button = harness.itemIn(QStringLiteral("route:send-logs"), QStringLiteral("sendLogsSend"));
      return button->mapToScene(QPointF(0, button->height())).y() <= harness.window().height();
    }));
  }
  // Returns null once the sheet's route is gone, which awaitOutcome treats as an end.
  SendLogsSheetState* state() {
    Route* route = navigator->route(sheet);
    return route ? qobject_cast<SendLogsSheetState*>(route->model()) : nullptr;
  }
  bool sheetShown() const { return navigator->isActive(sheet); }
  // The one body on screen, by its objectName.
  QString shownBody() {
    harness.settle();
    QString shown;
    for (const QString& body : kBodies) {
      if (!harness.visible(body)) continue;
      EXPECT_TRUE(shown.isEmpty()) << "two bodies shown";
      shown = body;
    }
    return shown;
  }
  void describe(const QString& text) {
    harness.click(QStringLiteral("sendLogsDescription"));
    harness.type(text);
  }
  void send() {
    harness.click(QStringLiteral("sendLogsSend"));
    harness.settle();
  }
  // Runs until the upload has ended one way or another.
  void awaitOutcome() {
    // Ends when the phase leaves Sending or when the sheet has been removed.
    ASSERT_TRUE(RunUntil([&] { return !state() || state()->phase() != SendLogsSheetState::Sending; }));
  }
  // Returns the description part of the last upload, or an empty string when that part is absent.
  std::string sentDescription() {
    const auto requests = backend.requestsTo("POST", kUpload);
    EXPECT_FALSE(requests.empty());
    for (const auto& part : requests.back().parts)
      if (part.name == "description") return part.content;
    return "";
  }

  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
  ViewHarness harness{QStringLiteral("send_logs")};
  RouteId sheet = 0;
};

TEST_F(SendLogsSheetTest, SendingShowsEachPhaseThenClosesAfterTheSuccess) {
  open();
  EXPECT_EQ(shownBody(), "sendLogsIdle");
  EXPECT_EQ(harness.text("sendLogsIdleTitle"), QStringLiteral("ОТПРАВИТЬ ЛОГИ"));
  EXPECT_EQ(harness.read("sendLogsDescription", "placeholderText").toString(),
            QStringLiteral("Что случилось? (необязательно)"));
  EXPECT_EQ(harness.accessibleDescription("sendLogsCard"), QStringLiteral("_SendLogsPhase.idle"));
  harness.grab(QStringLiteral("idle"));

  // The upload is held so the Sending phase can be inspected before any result arrives.
  backend.script("POST", kUpload, {.status = 201, .body = R"({"id":"u-1"})", .hang = true});
  // The padding spaces are trimmed from the sent description, as the assertion after the release
  // checks.
  describe(QStringLiteral("  пропадает связь  "));
  send();
  EXPECT_EQ(shownBody(), "sendLogsSending");
  EXPECT_EQ(harness.text("sendLogsSendingText"),
            QStringLiteral("Не закрывайте это окно — логи загружаются на сервер.\nЭто займёт пару секунд."));
  EXPECT_FALSE(harness.visible("sendLogsClose"));
  harness.grab(QStringLiteral("sending"));
  // No back while sending: the outcome is always seen.
  EXPECT_FALSE(navigator->back());
  harness.key(Qt::Key_Escape);
  harness.settle();
  EXPECT_TRUE(sheetShown());
  state()->_send();  // a second send in this phase does nothing
  ASSERT_TRUE(RunUntil([&] { return uploads() == 1; }));

  backend.release();
  awaitOutcome();
  EXPECT_EQ(shownBody(), "sendLogsSuccess");
  EXPECT_EQ(harness.text("sendLogsSuccessTitle"), QStringLiteral("ЛОГИ ОТПРАВЛЕНЫ"));
  harness.grab(QStringLiteral("success"));
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(sentDescription(), "пропадает связь");

  // The sheet closes 1400 ms after success: still shown at 1399, gone at 1400, with both pages
  // left.
  clock.advance(std::chrono::milliseconds(1399));
  EXPECT_TRUE(sheetShown());
  clock.advance(std::chrono::milliseconds(1));
  harness.settle();
  EXPECT_FALSE(sheetShown());
  EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(SendLogsSheetTest, ACloseWithinTheSuccessPausePopsOnce) {
  open();
  send();
  awaitOutcome();
  ASSERT_EQ(shownBody(), "sendLogsSuccess");
  harness.click(QStringLiteral("sendLogsClose"));
  harness.settle();
  EXPECT_FALSE(sheetShown());
  EXPECT_EQ(navigator->depth(), 2);
  // The timed close after a manual close must not pop "/other".
  clock.advance(SendLogsSheetState::kSuccessClose);
  harness.settle();
  EXPECT_EQ(navigator->depth(), 2);  // "/other" stays
}

TEST_F(SendLogsSheetTest, TheCooldownBodyTellsTheWait) {
  // The wait is rounded up to whole seconds. 299200 ms becomes 300 s, shown as "5 мин 0 с."; 61001
  // ms becomes 62 s, "1 мин 2 с."; 400 ms becomes "1 с."; 59000 ms stays "59 с.".
  const struct {
    Millis remaining;
    const char* ending;
  } cases[] = {
      {Millis(299200), "5 мин 0 с."},
      {Millis(61001), "1 мин 2 с."},
      {Millis(400), "1 с."},
      {Millis(59000), "59 с."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    // Stamps the last upload so that exactly c.remaining of the cooldown is left.
    stampAgo(LogUploadService::kCooldown - c.remaining);
    open();
    send();
    EXPECT_EQ(shownBody(), "sendLogsCooldown");
    EXPECT_EQ(harness.text("sendLogsCooldownTitle"), QStringLiteral("СЛИШКОМ ЧАСТО"));
    EXPECT_EQ(harness.text("sendLogsCooldownText"),
              QStringLiteral("Логи можно отправлять раз в 5 минут.\nПопробуйте через ") + QString::fromUtf8(c.ending));
    if (c.remaining == Millis(61001)) harness.grab(QStringLiteral("cooldown"));
    harness.click(QStringLiteral("sendLogsGotIt"));
    harness.settle();
    EXPECT_FALSE(sheetShown());
  }
  // No case in the cooldown reached the upload endpoint.
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(SendLogsSheetTest, AnErrorStatusShowsItsCodeAndRetryKeepsTheDescription) {
  open();
  describe(QStringLiteral("не грузится"));
  // A 413 status is named in the error text; Retry goes back to idle with the description kept,
  // and the second send succeeds.
  backend.script("POST", kUpload, {.status = 413, .body = R"({"message":"too large"})"});
  send();
  awaitOutcome();
  EXPECT_EQ(shownBody(), "sendLogsError");
  EXPECT_EQ(harness.text("sendLogsErrorTitle"), QStringLiteral("НЕ УДАЛОСЬ ОТПРАВИТЬ"));
  EXPECT_EQ(harness.text("sendLogsErrorText"), QStringLiteral("Сервер вернул ошибку 413. Попробуйте позже."));
  harness.grab(QStringLiteral("error"));

  harness.click(QStringLiteral("sendLogsRetry"));
  EXPECT_EQ(shownBody(), "sendLogsIdle");
  EXPECT_EQ(harness.read("sendLogsDescription", "text").toString(), QStringLiteral("не грузится"));
  send();
  awaitOutcome();
  EXPECT_EQ(shownBody(), "sendLogsSuccess");
  EXPECT_EQ(sentDescription(), "не грузится");
}

TEST_F(SendLogsSheetTest, AnUploadThatRunsOutOfTimeIsAConnectionError) {
  open();
  backend.script("POST", kUpload, {.status = 201, .hang = true});
  send();
  ASSERT_TRUE(RunUntil([&] { return uploads() == 1; }));
  // 90 s of virtual time on a held upload ends it as a connection error, whose text carries no
  // status code.
  clock.advance(std::chrono::seconds(90));
  awaitOutcome();
  EXPECT_EQ(shownBody(), "sendLogsError");
  EXPECT_EQ(harness.text("sendLogsErrorText"), QStringLiteral("Проверьте соединение и попробуйте ещё раз."));
  // Any phase but sending closes on back.
  harness.key(Qt::Key_Escape);
  harness.settle();
  EXPECT_FALSE(sheetShown());
}

TEST_F(SendLogsSheetTest, AResultAfterTheSheetIsGoneChangesNothing) {
  open();
  backend.script("POST", kUpload, {.status = 201, .hang = true});
  send();
  ASSERT_TRUE(RunUntil([&] { return uploads() == 1; }));
  // The sheet is removed while the upload is held; after the release the service still stamps the
  // upload but pops nothing, so both pages remain.
  navigator->remove(sheet);
  harness.settle();
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return stamp().has_value(); }));
  harness.settle();
  EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(SendLogsSheetTest, TheSmallestWindowShowsEveryPhaseWhole) {
  harness.resize(420, 640);
  open();
  harness.grab(QStringLiteral("idle-420x640"));
  backend.script("POST", kUpload, {.status = 201, .hang = true});
  send();
  harness.grab(QStringLiteral("sending-420x640"));
  backend.release();
  awaitOutcome();
  harness.grab(QStringLiteral("success-420x640"));
  QQuickItem* card = harness.item(QStringLiteral("sendLogsCard"));
  // At the smallest size the card's top edge must not sit above the window.
  EXPECT_GE(card->mapToScene(QPointF(0, 0)).y(), 0);
}

}  // namespace
}  // namespace qel::testing
