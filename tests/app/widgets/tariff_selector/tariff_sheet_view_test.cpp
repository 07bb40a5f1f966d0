// The tariff selector sheet and the payment sheets through the real route
// host over the loopback backend: what the sheet shows while loading and
// with offers, the days in the error colour when few are left, dead buy
// buttons during a purchase, the pending note that ends the sheet with
// "paid", the error sheet, and the links that leave the program.
#include <gtest/gtest.h>

#include <QFont>

#include <memory>
#include <string_view>

#include "app/services/profile/profile_cache_service.h"
#include "app/shell/shell_palette.h"
#include "app/widgets/tariff_selector/tariff_selector_routes.h"
#include "tests/app/screens/page_fixture.h"

namespace qel::testing {
namespace {

constexpr const char* kPurchase = "/v1/subscription/purchase/";
// Offers in an order other than by duration, with two discounted, so both the sort and the
// discount badges show.
constexpr const char* kOffers =
    R"([{"id":"y","duration_days":365,"price":2990,"original_price":4990},
        {"id":"m","duration_days":30,"price":299},
        {"id":"q","duration_days":90,"price":799,"original_price":1000}])";

// Signs in and serves kOffers by default. Each test opens the sheet over the base fixture's
// "/main" page.
class TariffSheet : public PageTest {
 protected:
  TariffSheet() : PageTest("tariff_selector") {
    signIn();
    backend.setDefault("GET", "/v1/tariffs", {200, kOffers});
  }

  // Keeps the outcome of the coroutine that showTariffSelector returns, which finishes with true
  // when the purchase ended paid.
  void open(int daysLeft = 5) {
    result = start(showTariffSelector(*navigator, api(), daysLeft, sheets, profiles));
    harness.settle();
  }
  // The sheet counts as loaded once its spinner is hidden.
  void loaded() {
    ASSERT_TRUE(RunUntil([&] { return !harness.visible("tariffSpinner"); }));
    harness.settle();
  }
  // The sheet's result once it closed.
  std::optional<bool> closedWith() {
    // An unfinished outcome reads as nullopt, so a sheet that is still open differs from one
    // closed with false.
    if (!finish(result)) return std::nullopt;
    return result->value;
  }
  // Searches every route, because a payment sheet may be on top. It throws if none is found, so
  // the test fails instead of dereferencing null.
  TariffSelectorModel& model() {
    for (const Route* route : navigator->routes())
      if (auto* sheet = qobject_cast<TariffSelectorModel*>(route->model())) return *sheet;
    throw std::runtime_error("no tariff selector");
  }
  // A sheet that slides in is clicked only once it stands in the window.
  bool onScreen(const char* name) {
    harness.settle();
    QQuickItem* item = harness.item(QString::fromLatin1(name));
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.bottom() <= harness.window().height();
  }
  std::vector<QString> launched() {
    std::vector<QString> urls;
    for (const QUrl& url : launcher.launched) urls.push_back(url.toString());
    return urls;
  }

  ProfileCacheService profiles{preferences()};
  // The base PageTest is initialised before these members, so *navigator already exists when the
  // payment sheets bind to it. They push onto the same stack as the tariff sheet.
  std::shared_ptr<NavigatorPaymentSheets> sheets = std::make_shared<NavigatorPaymentSheets>(*navigator);
  std::shared_ptr<Outcome<bool>> result;
};

TEST_F(TariffSheet, AHeldListShowsTheSpinnerThenTheCardsByDuration) {
  // This list reply is held until release(), so the spinner and header can be checked before any
  // card exists.
  backend.script("GET", "/v1/tariffs", {200, kOffers, "application/json", std::chrono::milliseconds(0), true});
  open(5);
  ASSERT_TRUE(RunUntil([&] { return backend.count("GET", "/v1/tariffs") == 1; }));
  harness.settle();
  EXPECT_TRUE(harness.visible("tariffSpinner"));
  EXPECT_FALSE(harness.has("tariff0Card"));
  EXPECT_EQ(harness.text("tariffBackLabel"), QStringLiteral("Назад"));
  EXPECT_EQ(harness.text("tariffTitle"), QStringLiteral("Выбор тарифа"));
  EXPECT_EQ(harness.text("tariffAvailable"), QStringLiteral("Тебе доступно"));
  EXPECT_EQ(harness.text("tariffDays"), QStringLiteral("5 ДНЕЙ"));
  // Five days is not low, so the count is drawn in the accent colour.
  EXPECT_EQ(harness.color("tariffDays"), ShellPalette::instance().accent());
  EXPECT_EQ(harness.text("tariffChoose"), QStringLiteral("ВЫБЕРИ ПАКЕТ"));
  gallery(QStringLiteral("loading"));

  backend.release();
  loaded();
  // After loading, the cards sort by duration: 30, 90, 365. The undiscounted month hides its
  // original price and badge.
  EXPECT_EQ(harness.text("tariff0Duration"), QStringLiteral("1 месяц"));
  EXPECT_EQ(harness.text("tariff0Price"), QStringLiteral("299 ₽"));
  EXPECT_FALSE(harness.visible("tariff0OriginalPrice"));
  EXPECT_FALSE(harness.visible("tariff0Discount"));
  EXPECT_EQ(harness.text("tariff0Bonus"), QStringLiteral("Плюсанём 30 дней к тарифу"));
  EXPECT_EQ(harness.text("tariff0Buy"), QStringLiteral("КУПИТЬ"));

  EXPECT_EQ(harness.text("tariff1Duration"), QStringLiteral("3 месяца"));
  EXPECT_EQ(harness.text("tariff1Price"), QStringLiteral("799 ₽"));
  EXPECT_TRUE(harness.visible("tariff1OriginalPrice"));
  EXPECT_EQ(harness.text("tariff1OriginalPrice"), QStringLiteral("1 000 ₽"));
  EXPECT_TRUE(harness.read("tariff1OriginalPrice", "font").value<QFont>().strikeOut());
  // (1000 - 799) / 1000 is 20.1%, which rounds up to 21. The card's border takes the success
  // colour.
  EXPECT_EQ(harness.text("tariff1DiscountText"), QStringLiteral("СКИДКА 21%"));
  EXPECT_EQ(harness.item("tariff1Card")->property("border").value<QObject*>()->property("color").value<QColor>(),
            ShellPalette::instance().success());
  EXPECT_EQ(harness.text("tariff1Bonus"), QStringLiteral("Плюсанём 90 дней к тарифу"));

  EXPECT_EQ(harness.text("tariff2Duration"), QStringLiteral("1 год"));
  EXPECT_EQ(harness.text("tariff2Price"), QStringLiteral("2 990 ₽"));
  EXPECT_EQ(harness.text("tariff2DiscountText"), QStringLiteral("СКИДКА 41%"));

  EXPECT_EQ(harness.text("tariffChatHeading"), QStringLiteral("Есть вопросы?"));
  EXPECT_EQ(harness.text("tariffChatLine"), QStringLiteral("Свяжись с нами в чате"));
  EXPECT_EQ(harness.text("tariffMailHeading"), QStringLiteral("Поддержка по почте"));
  EXPECT_EQ(harness.text("tariffMailLine"), QStringLiteral(QEL_SUPPORT_EMAIL));
  EXPECT_EQ(harness.text("tariffChatWrite"), QStringLiteral("НАПИСАТЬ"));
  gallery(QStringLiteral("tariffs"));
}

// Two days or fewer use the error colour, and three use the accent colour. Each round closes with
// false, so the next open starts a new outcome.
TEST_F(TariffSheet, TwoDaysOrFewerReadInTheErrorColour) {
  struct Case {
    int days;
    const char* text;
    bool low;
  };
  const Case cases[] = {{0, "0 ДНЕЙ", true}, {1, "1 ДЕНЬ", true}, {2, "2 ДНЯ", true}, {3, "3 ДНЯ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    open(c.days);
    loaded();
    EXPECT_EQ(harness.text("tariffDays"), QString::fromUtf8(c.text));
    EXPECT_EQ(harness.color("tariffDays"),
              c.low ? ShellPalette::instance().error() : ShellPalette::instance().accent());
    if (c.days == 2) gallery(QStringLiteral("low-days"));
    harness.click("tariffClose");
    EXPECT_EQ(closedWith(), false);
  }
}

// Back and close both end the sheet with false and return to "/main", without buying or opening a
// link.
TEST_F(TariffSheet, BackAndCloseEndTheSheetWithoutAResult) {
  for (const char* control : {"tariffBack", "tariffClose"}) {
    SCOPED_TRACE(control);
    open();
    loaded();
    harness.click(QString::fromLatin1(control));
    EXPECT_EQ(closedWith(), false);
    EXPECT_EQ(topName(), QStringLiteral("/main"));
  }
  EXPECT_EQ(backend.count("POST", kPurchase), 0u);
  EXPECT_TRUE(launcher.launched.empty());
}

TEST_F(TariffSheet, BuyButtonsAreDeadWhileAPurchaseRuns) {
  // This purchase reply is held until release(), so the later clicks land while the purchase is
  // running.
  backend.script("POST", kPurchase, {200, R"({"tariff":{}})", "application/json", std::chrono::milliseconds(0), true});
  open();
  loaded();
  harness.click("tariff0Buy");
  ASSERT_TRUE(RunUntil([&] { return backend.count("POST", kPurchase) == 1; }));
  // These clicks come while the first purchase runs, and the final count shows they sent nothing.
  harness.click("tariff1Buy");
  harness.click("tariff0Buy");
  gallery(QStringLiteral("purchasing"));
  EXPECT_TRUE(model().purchasing());
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return !model().purchasing(); }));
  harness.settle();
  EXPECT_EQ(backend.count("POST", kPurchase), 1u);
  // A reply carrying only a tariff ends the purchase but leaves the selector on top.
  EXPECT_EQ(topName(), QString::fromLatin1(kTariffSelectorRouteName));  // a tariff reply keeps the sheet
}

TEST_F(TariffSheet, APaymentPageOpensThenThePendingNoteEndsTheSheetPaid) {
  backend.script("POST", kPurchase, {200, R"({"paymentUrl":"https://pay.example/p/1","paymentId":"p1"})"});
  open();
  loaded();
  harness.click("tariff1Buy");
  // The https page is launched and the pending sheet is pushed over the selector. The selector's
  // outcome stays unfinished until the note is acknowledged.
  ASSERT_TRUE(RunUntil([&] { return topName() == QString::fromLatin1(kPaymentPendingRouteName); }));
  harness.settle();
  EXPECT_EQ(launched(), std::vector<QString>{QStringLiteral("https://pay.example/p/1")});
  EXPECT_EQ(harness.text("sheetTitle"), QStringLiteral("Оплата зачислится\nв течение пары минут"));
  EXPECT_EQ(harness.text("paymentNoteOk"), QStringLiteral("ХОРОШО, ЖДУ"));
  EXPECT_FALSE(result->done);
  gallery(QStringLiteral("payment-pending"));

  harness.click("paymentNoteOk");
  // Acknowledging the note finishes the sheet with true and pops both sheets back to "/main".
  EXPECT_EQ(closedWith(), true);
  EXPECT_EQ(topName(), QStringLiteral("/main"));
}

// The http page is neither launched nor bypassed, but the pending sheet still follows, and closing
// it reports paid.
TEST_F(TariffSheet, AnHttpPaymentPageNeverLeavesButThePendingNoteFollows) {
  backend.script("POST", kPurchase, {200, R"({"paymentUrl":"http://pay.example/p/1"})"});
  open();
  loaded();
  harness.click("tariff0Buy");
  ASSERT_TRUE(RunUntil([&] { return topName() == QString::fromLatin1(kPaymentPendingRouteName); }));
  harness.settle();
  EXPECT_TRUE(launcher.launched.empty());
  EXPECT_TRUE(launcher.bypassed.empty());
  harness.click("sheetClose");
  EXPECT_EQ(closedWith(), true);
}

// One selector serves every case. Each failure pushes the error sheet, and the selector's outcome
// is never finished.
TEST_F(TariffSheet, AFailedPurchaseShowsTheErrorSheetAndTheButtonsLiveAgain) {
  struct Case {
    const char* state;
    ScriptedReply reply;
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"payment-error", {200, R"({"paymentUrl":""})"}, "Ошибка", "Не удалось получить данные для оплаты"},
      {"purchase-limit",
       {409, R"({"message":"limit","reason":"TARIFF_PURCHASE_LIMIT_EXCEEDED"})"},
       "Лимит покупок",
       "Превышено максимальное количество покупок данного тарифа"},
      {"backend-message", {400, R"({"message":"Тариф <b>недоступен</b>"})"}, "Ошибка", "Тариф <b>недоступен</b>"},
  };
  open();
  loaded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    backend.script("POST", kPurchase, c.reply);
    harness.click("tariff0Buy");
    ASSERT_TRUE(RunUntil([&] { return topName() == QString::fromLatin1(kPaymentErrorRouteName); }));
    harness.settle();
    EXPECT_EQ(harness.text("sheetTitle"), QString::fromUtf8(c.title));
    EXPECT_EQ(harness.text("sheetText"), QString::fromUtf8(c.message));
    // The message is shown as plain text, so markup in the backend's message appears literally.
    EXPECT_EQ(harness.read("sheetText", "textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(harness.text("paymentNoteOk"), QStringLiteral("ПОНЯТНО"));
    if (std::string_view(c.state) == "payment-error") gallery(QString::fromLatin1(c.state));
    // Closing it makes the buy buttons live again: the next case buys.
    ASSERT_TRUE(RunUntil([&] { return onScreen("paymentNoteOk"); }));
    harness.click("paymentNoteOk");
    // Closing the error sheet ends purchasing, so the next case's buy goes through.
    ASSERT_TRUE(RunUntil([&] { return !model().purchasing(); }));
    harness.settle();
  }
  EXPECT_FALSE(result->done);
}

TEST_F(TariffSheet, TheSupportButtonsOpenTheSiteAndTheMail) {
  open();
  loaded();
  QQuickItem* scroll = harness.item("tariffScroll");  // the questions card is below the offers
  // Setting contentY to contentHeight minus the view's height scrolls to the end, where the
  // questions card sits.
  scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
  harness.settle();
  gallery(QStringLiteral("questions"));
  harness.click("tariffChatWrite");
  harness.click("tariffMailWrite");
  // The chat button opens QEL_SUPPORT_URL and the mail button opens a mailto link to
  // QEL_SUPPORT_EMAIL, in click order.
  EXPECT_EQ(launched(), (std::vector<QString>{QStringLiteral(QEL_SUPPORT_URL),
                                              QStringLiteral("mailto:" QEL_SUPPORT_EMAIL)}));
  EXPECT_TRUE(launcher.bypassed.empty());
}

}  // namespace
}  // namespace qel::testing
