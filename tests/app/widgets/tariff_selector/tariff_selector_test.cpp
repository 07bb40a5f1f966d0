// Tariff offers as the cards read them, and the purchase against the
// loopback backend with a recording launcher.
#include "app/services/api/api_test_support.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/widgets/tariff_selector/tariff_selector_model.h"
#include "support/console_capture/console_capture.h"
#include "support/url_launcher/recording_url_launcher.h"

namespace qel::testing {
namespace {

// Prices group thousands with spaces from 1 000 upward. Durations use Russian plural forms. From
// 30 days, whole 30-day months are counted, rounded down (59 gives 1 месяц, 360 gives 12 месяцев),
// and from 365 days, years.
TEST(TariffText, PriceDurationAndDiscount) {
  const std::vector<std::pair<int64_t, std::string>> prices{
      {0, "0 ₽"}, {990, "990 ₽"}, {1000, "1 000 ₽"}, {1990, "1 990 ₽"}, {12000, "12 000 ₽"},
      {129900, "129 900 ₽"}, {1234567, "1 234 567 ₽"}};
  for (const auto& [price, text] : prices) EXPECT_EQ(_formatPrice(price), text) << price;

  const std::vector<std::pair<int64_t, std::string>> durations{
      {1, "1 день"}, {3, "3 дня"}, {7, "7 дней"}, {21, "21 день"}, {29, "29 дней"}, {30, "1 месяц"},
      {59, "1 месяц"}, {90, "3 месяца"}, {150, "5 месяцев"}, {180, "6 месяцев"}, {360, "12 месяцев"},
      {365, "1 год"}, {730, "2 года"}, {1460, "4 года"}, {1825, "5 лет"}};
  for (const auto& [days, text] : durations) EXPECT_EQ(_formatDuration(days), text) << days;

  // The expected percents fit a rounded-up value. For example, 1000 to 799 is 20.1%, which gives
  // 21, and 3 to 2 is 33.3%, which gives 34. A price at or above the original gives 0.
  struct Discount {
    int64_t original;
    int64_t price;
    int64_t percent;
  };
  // The INT64_MAX cases check that the arithmetic does not overflow. A near-total cut gives 100,
  // and a cut of one unit still gives 1.
  const std::vector<Discount> discounts{
      {1000, 799, 21}, {1000, 450, 55}, {1000, 900, 10}, {3, 2, 34}, {1000, 1000, 0}, {900, 1000, 0},
      {INT64_MAX, 1, 100}, {INT64_MAX, INT64_MAX - 1, 1}};
  for (const auto& d : discounts) {
    TariffInfo tariff;
    tariff.originalPrice = d.original;
    tariff.price = d.price;
    EXPECT_EQ(tariff.discountPercent(), d.percent) << d.original << " -> " << d.price;
    // isDiscounted is true exactly when the percent is positive.
    EXPECT_EQ(tariff.isDiscounted(), d.percent > 0);
  }
}

// Fractional days and prices are truncated: 365.9 gives 365 and 1990.5 gives 1990. Extra keys are
// ignored.
TEST(TariffText, FromTheBackendItem) {
  const auto full = TariffInfo::fromJson(
      Json::parse(R"({"id":"t1","name":"Год","duration_days":365.9,"price":1990.5,"original_price":2990,"apple_product_id":"x"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->id, "t1");
  EXPECT_EQ(full->durationDays, 365);
  EXPECT_EQ(full->price, 1990);
  EXPECT_EQ(full->originalPrice, 2990);
  // A missing original_price defaults to the price, so there is no discount. A numeric id reads as
  // empty. A non-object item yields no tariff.
  const auto bare = TariffInfo::fromJson(Json::parse(R"({"price":500,"id":7})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->id, "");
  EXPECT_EQ(bare->originalPrice, 500);
  EXPECT_FALSE(bare->isDiscounted());
  EXPECT_FALSE(TariffInfo::fromJson(Json::array()));
}

// Records each payment sheet the model asks for, as "pending" or "title: message", instead of
// showing it.
class RecordingPaymentSheets : public PaymentSheets {
 public:
  std::vector<std::string> shown;
  QCoro::Task<void> showPaymentPending() override {
    shown.push_back("pending");
    co_return;
  }
  QCoro::Task<void> showPaymentError(QString title, QString message) override {
    shown.push_back((title + ": " + message).toStdString());
    co_return;
  }
};

class TariffSelectorTest : public ApiTest {
 protected:
  void SetUp() override { signIn(); }

  // Starts the model with the given days left, waits for its tariff load to end, then settles
  // queued work before the test reads it.
  std::unique_ptr<TariffSelectorModel> openSheet(int days = 5) {
    auto model = std::make_unique<TariffSelectorModel>(api(), days, sheets, profiles);
    model->start();
    EXPECT_TRUE(RunUntil([&] { return !model->loading(); }));
    Settle();
    return model;
  }
  // setDefault answers every GET, so each sheet opened afterwards sees the same list.
  void offer(const std::string& tariffs) { backend.setDefault("GET", "/v1/tariffs", {200, tariffs}); }
  // Buys the first card; the sheet's result, or none while it stays open.
  std::optional<bool> buyFirst(TariffSelectorModel& model) {
    std::optional<bool> result;
    QObject::connect(&model, &TariffSelectorModel::finished, [&](bool paid) { result = paid; });
    model.purchase(0);
    EXPECT_TRUE(model.purchasing());
    EXPECT_TRUE(RunUntil([&] { return !model.purchasing() || result.has_value(); }));
    return result;
  }

  ConsoleLines console;
  RecordingUrlLauncher launcher;
  std::shared_ptr<RecordingPaymentSheets> sheets = std::make_shared<RecordingPaymentSheets>();
  ProfileCacheService profiles{preferences()};
};

// The free offer, the zero-day offer and the string item are dropped, and the rest sort by
// duration 7, 30, 365. For the year offer, (4990 - 2990) / 4990 is 40.08%, which rounds up to 41.
TEST_F(TariffSelectorTest, ListsBuyableOffersByDuration) {
  offer(R"([{"id":"y","duration_days":365,"price":2990,"original_price":4990},
            {"id":"free","duration_days":30,"price":0},
            {"id":"none","duration_days":0,"price":100},
            "not an offer",
            {"id":"m","duration_days":30,"price":299},
            {"id":"w","duration_days":7,"price":99}])");
  auto model = openSheet(2);
  ASSERT_EQ(model->tariffs().size(), 3u);
  EXPECT_EQ(model->tariffs()[0].id, "w");
  EXPECT_EQ(model->tariffs()[1].id, "m");
  EXPECT_EQ(model->tariffs()[2].id, "y");
  const QVariantMap year = model->tariffCards()[2].toMap();
  EXPECT_EQ(year["durationText"].toString(), "1 год");
  EXPECT_EQ(year["priceText"].toString(), "2 990 ₽");
  EXPECT_EQ(year["originalPriceText"].toString(), "4 990 ₽");
  EXPECT_TRUE(year["discounted"].toBool());
  EXPECT_EQ(year["discountText"].toString(), "СКИДКА 41%");
  EXPECT_EQ(year["bonusText"].toString(), "Плюсанём 365 дней к тарифу");
  EXPECT_FALSE(model->tariffCards()[0].toMap()["discounted"].toBool());
  // Two days left reads "2 ДНЯ" and counts as low.
  EXPECT_EQ(model->daysText(), "2 ДНЯ");
  EXPECT_TRUE(model->daysLow());
}

// An object body, a list of numbers and a 500 each leave the sheet without cards.
TEST_F(TariffSelectorTest, AFailedOrOddListShowsNoCards) {
  for (const std::string& body : {std::string(R"({"tariffs":[]})"), std::string("[1,2]")}) {
    offer(body);
    EXPECT_TRUE(openSheet()->tariffs().empty()) << body;
  }
  backend.setDefault("GET", "/v1/tariffs", {500, R"({"message":"down"})"});
  EXPECT_TRUE(openSheet()->tariffs().empty());
  // Exactly two failure lines are logged across the three loads, so one of the empty results is
  // not reported as a load failure.
  EXPECT_EQ(ConsoleLines::startingWith("[TARIFF] Failed to load tariffs: ").size(), 2u);
}

// Only the https page is opened, yet the http and script pages still show the pending sheet and
// report paid. A reply with just a tariff leaves the sheet open with no sheet shown. The other
// replies show an error sheet.
TEST_F(TariffSelectorTest, PurchaseOutcomes) {
  offer(R"([{"id":"m","duration_days":30,"price":299}])");
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::optional<bool> result;
    std::vector<std::string> sheets;
    std::vector<std::string> opened;
  };
  // 409 replies map their reason to a fixed title and message. Another refusal shows the backend's
  // message under "Ошибка".
  const std::vector<Case> cases{
      {"payment page", {200, R"({"paymentUrl":"https://pay.example/p/1","paymentId":"p1"})"}, true, {"pending"},
       {"https://pay.example/p/1"}},
      {"plain http page", {200, R"({"paymentUrl":"http://pay.example/p/1"})"}, true, {"pending"}, {}},
      {"script page", {200, R"x({"paymentUrl":"javascript:alert(1)"})x"}, true, {"pending"}, {}},
      {"tariff only", {200, R"({"tariff":{"id":"m"}})"}, std::nullopt, {}, {}},
      {"nothing to pay", {200, R"({"paymentUrl":""})"}, std::nullopt,
       {"Ошибка: Не удалось получить данные для оплаты"}, {}},
      {"purchase limit", {409, R"({"message":"limit","reason":"TARIFF_PURCHASE_LIMIT_EXCEEDED"})"}, std::nullopt,
       {"Лимит покупок: Превышено максимальное количество покупок данного тарифа"}, {}},
      {"days limit", {409, R"({"message":"days","reason":"SUBSCRIPTION_DAYS_LIMIT_EXCEEDED"})"}, std::nullopt,
       {"Лимит дней подписки: В подписке уже накоплено слишком много дней"}, {}},
      {"other refusal", {400, R"({"message":"Тариф недоступен"})"}, std::nullopt, {"Ошибка: Тариф недоступен"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's recorders live across the loop, so they are cleared for each case.
    sheets->shown.clear();
    launcher.launched.clear();
    // script queues one reply for the next POST, and each case's model makes exactly one purchase.
    backend.script("POST", "/v1/subscription/purchase/", c.reply);
    auto model = openSheet();
    EXPECT_EQ(buyFirst(*model), c.result);
    EXPECT_EQ(sheets->shown, c.sheets);
    std::vector<std::string> opened;
    for (const QUrl& url : launcher.launched) opened.push_back(url.toString().toStdString());
    EXPECT_EQ(opened, c.opened);
    // A purchase that does not finish the sheet must still clear purchasing, so the buy buttons
    // work again.
    if (!c.result) EXPECT_FALSE(model->purchasing());
  }
  // The first case's body carries the bought card's id. The email is empty because no profile was
  // loaded.
  const Json sent = Json::parse(backend.requestsTo("POST", "/v1/subscription/purchase/").at(0).body);
  EXPECT_EQ(sent["tariffId"], "m");
  EXPECT_EQ(sent["email"], "");
  // The failure log line carries both the backend message and its reason.
  EXPECT_TRUE(ConsoleLines::startingWith("[TARIFF] Purchase failed: limit reason=TARIFF_PURCHASE_LIMIT_EXCEEDED").size() == 1);
}

TEST_F(TariffSelectorTest, BuyButtonsAreDeadWhileAPurchaseRuns) {
  offer(R"([{"id":"w","duration_days":7,"price":99},{"id":"m","duration_days":30,"price":299}])");
  // This reply is held until release(), so the purchase stays running while the second buy is
  // tried.
  backend.script("POST", "/v1/subscription/purchase/",
                 {200, R"({"tariff":{}})", "application/json", std::chrono::milliseconds(0), true});
  auto model = openSheet();
  model->purchase(0);
  ASSERT_TRUE(RunUntil([&] { return backend.count("POST", "/v1/subscription/purchase/") == 1; }));
  // This second buy starts during the first purchase, and the final count shows it sent nothing.
  model->purchase(1);
  backend.release();
  ASSERT_TRUE(RunUntil([&] { return !model->purchasing(); }));
  Settle();
  EXPECT_EQ(backend.count("POST", "/v1/subscription/purchase/"), 1u);
}

TEST_F(TariffSelectorTest, TheProfilesEmailGoesWithThePurchase) {
  // The profile's mail provider supplies the address that the purchase sends as email.
  backend.setDefault("GET", "/v1/auth/profile",
                     {200, R"({"user":{"id":"u1","providers":[{"type":"EXTERNAL_PROVIDER_TYPE_MAIL","external_id":"a@b.example"}]}})"});
  profiles.init(api());
  ASSERT_TRUE(RunUntil([&] { return profiles.profile().has_value(); }));
  offer(R"([{"id":"m","duration_days":30,"price":299}])");
  auto model = openSheet();
  // The model learns the email asynchronously after opening, so the test waits for it before
  // buying.
  ASSERT_TRUE(RunUntil([&] { return model->email().has_value(); }));
  backend.script("POST", "/v1/subscription/purchase/", {200, R"({"tariff":{}})"});
  buyFirst(*model);
  const Json sent = Json::parse(backend.requestsTo("POST", "/v1/subscription/purchase/").at(0).body);
  EXPECT_EQ(sent["email"], "a@b.example");
}

// The chat link is https and the mail link is a mailto to the support address. A second close
// emits no second finished signal.
TEST_F(TariffSelectorTest, SupportLinksAndClose) {
  offer("[]");
  auto model = openSheet();
  model->openSupportChat();
  model->openSupportMail();
  ASSERT_EQ(launcher.launched.size(), 2u);
  EXPECT_EQ(launcher.launched[0].scheme(), "https");
  EXPECT_EQ(launcher.launched[1].toString(), "mailto:" + model->supportEmail());
  std::vector<bool> finished;
  QObject::connect(model.get(), &TariffSelectorModel::finished, [&](bool paid) { finished.push_back(paid); });
  model->close();
  model->close();
  EXPECT_EQ(finished, std::vector<bool>{false});
}

}  // namespace
}  // namespace qel::testing
