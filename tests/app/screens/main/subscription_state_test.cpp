// The subscription view: its day count, what is stored, the payment poll
// and the tariff selector's close.
#include "app/screens/main/subscription_state.h"
#include "app/services/api/api_test_support.h"
#include "support/console_capture/console_capture.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

class SubscriptionStateTest : public ApiTest {
 protected:
  // Every test here starts signed in, so subscription loads reach the scripted backend.
  void SetUp() override { signIn(); }

  // Empty while nothing was ever stored under the cache key.
  std::optional<int64_t> cachedDays() { return preferences().getInt(SubscriptionState::kCachedDaysKey); }
  // A default answer serves every later subscription GET until replaced, unlike a one-shot script.
  void reply(int days) {
    backend.setDefault("GET", "/v1/subscription",
                       {200, Json{{"subscription_id", "sub-9"}, {"days_left", days}}.dump()});
  }
  size_t loads() const { return backend.count("GET", "/v1/subscription"); }
  // One poll tick: a minute, then its load to the end (its answer is
  // printed in the same turn that applies it and decides on the poll).
  void pollTick() {
    // Counting the printed lines first makes the wait end after exactly one more answer has been
    // applied.
    const size_t before = ConsoleLines::startingWith("[MAIN] Subscription data: ").size();
    clock.advance(SubscriptionState::kPaymentPollInterval);
    ASSERT_TRUE(RunUntil([&] { return ConsoleLines::startingWith("[MAIN] Subscription data: ").size() == before + 1; }));
  }

  // The members are built in declaration order: the clock first, then the override that installs
  // it, then the state, so the state's timers run on virtual time; destruction goes in reverse.
  ConsoleLines console;
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  SubscriptionState state{api()};
};

TEST(SubscriptionDays, FromTheReply) {
  const TimePoint now = TimePoint(std::chrono::seconds(1735689600));  // 2025-01-01T00:00:00Z
  // days_left wins over the dates; 12.9 truncates to 12; valid_until 36 hours after now gives 1,
  // so the date path rounds down; the offset form with fractions parses the same; no created_at, a
  // past or an unparseable valid_until, or an empty object all give 0.
  const std::vector<std::pair<Json, int64_t>> cases{
      {{{"days_left", 12}, {"valid_until", "2030-01-01T00:00:00Z"}, {"created_at", "2024-01-01T00:00:00Z"}}, 12},
      {{{"days_left", 12.9}}, 12},
      {{{"valid_until", "2025-01-02T12:00:00Z"}, {"created_at", "2024-12-01T00:00:00Z"}}, 1},
      {{{"valid_until", "2025-01-02T12:00:00.000+00:00"}, {"created_at", "2024-12-01T00:00:00Z"}}, 1},
      {{{"valid_until", "2025-01-02T12:00:00Z"}}, 0},
      {{{"valid_until", "2024-12-31T00:00:00Z"}, {"created_at", "2024-12-01T00:00:00Z"}}, 0},
      {{{"valid_until", "soon"}, {"created_at", "2024-12-01T00:00:00Z"}}, 0},
      {Json::object(), 0},
  };
  for (const auto& [reply, days] : cases) EXPECT_EQ(SubscriptionState::daysLeftOf(reply, now), days) << reply.dump();
  // A reply that is not an object throws instead of giving 0.
  EXPECT_THROW(SubscriptionState::daysLeftOf(Json::array(), now), std::runtime_error);
}

// Only a number counts as "days_left"; anything else leaves the dates to
// decide, and a reply without them to 0.
TEST(SubscriptionDays, ANullOrTextCountGivesWayToTheDates) {
  const TimePoint now = TimePoint(std::chrono::seconds(1735689600));  // 2025-01-01T00:00:00Z
  // valid_until lies five and a half days after now, which rounds down to the 5 expected with
  // dates.
  const Json dated{{"valid_until", "2025-01-06T12:00:00Z"}, {"created_at", "2024-12-01T00:00:00Z"}};
  struct Case {
    const char* name;
    std::optional<Json> daysLeft;
    int64_t withDates;
    int64_t withoutDates;
  };
  const Case cases[] = {
      {"null", Json(nullptr), 5, 0},
      {"text", Json("7"), 5, 0},
      {"list", Json::array({7}), 5, 0},
      {"number", Json(12), 12, 12},
      {"absent", std::nullopt, 5, 0},
  };
  for (const auto& c : cases) {
    Json reply = dated;
    Json bare = Json::object();
    // The absent case leaves the key out of both replies.
    if (c.daysLeft) {
      reply["days_left"] = *c.daysLeft;
      bare["days_left"] = *c.daysLeft;
    }
    EXPECT_EQ(SubscriptionState::daysLeftOf(reply, now), c.withDates) << c.name;
    EXPECT_EQ(SubscriptionState::daysLeftOf(bare, now), c.withoutDates) << c.name;
  }
}

TEST_F(SubscriptionStateTest, ALoadPublishesAndStoresTheDayCount) {
  reply(21);
  EXPECT_FALSE(state.loaded());
  run(state._loadSubscription());
  EXPECT_TRUE(state.loaded());
  EXPECT_TRUE(state.present());
  EXPECT_EQ(state.daysLeft(), 21);
  EXPECT_EQ(state.subscriptionId(), "sub-9");
  EXPECT_EQ(cachedDays(), 21);

  // Another failure keeps what is known.
  backend.script("GET", "/v1/subscription", {500, R"({"message":"down"})"});
  run(state._loadSubscription());
  EXPECT_EQ(state.daysLeft(), 21);
  EXPECT_TRUE(state.present());

  // A 404 means no subscription: presence goes, the count and stored value become 0, the id is
  // cleared, yet loaded stays true.
  backend.script("GET", "/v1/subscription", {404, R"({"message":"no subscription"})"});
  run(state._loadSubscription());
  EXPECT_FALSE(state.present());
  EXPECT_TRUE(state.loaded());
  EXPECT_EQ(state.daysLeft(), 0);
  EXPECT_FALSE(state.subscriptionId().has_value());
  EXPECT_EQ(cachedDays(), 0);
}

TEST_F(SubscriptionStateTest, ANullDayCountStillLoadsTheSubscription) {
  backend.setDefault("GET", "/v1/subscription",
                     {200, Json{{"subscription_id", "sub-9"},
                                {"days_left", nullptr},
                                {"valid_until", "2025-01-04T06:00:00Z"},
                                {"created_at", "2024-12-01T00:00:00Z"}}
                               .dump()});
  // A null days_left falls back to the dates and still publishes the id and stores the count.
  run(state._loadSubscription());
  EXPECT_TRUE(state.loaded());
  EXPECT_EQ(state.daysLeft(), 3);
  EXPECT_EQ(state.subscriptionId(), "sub-9");
  EXPECT_EQ(cachedDays(), 3);
}

TEST_F(SubscriptionStateTest, TheCachedCountShowsBeforeTheBackendAnswers) {
  // With nothing stored, reading the cache leaves the state not loaded.
  state._loadCachedSubscriptionDays();
  EXPECT_FALSE(state.loaded());
  preferences().setInt(SubscriptionState::kCachedDaysKey, 4);
  SubscriptionState next(api());
  // A stored count makes a fresh instance loaded and present before any request.
  next._loadCachedSubscriptionDays();
  EXPECT_TRUE(next.loaded());
  EXPECT_EQ(next.daysLeft(), 4);
  EXPECT_TRUE(next.present());
}

TEST_F(SubscriptionStateTest, ALoadThatLandsAfterASignOutStoresNothing) {
  backend.script("GET", "/v1/subscription",
                 {200, R"({"subscription_id":"sub-9","days_left":30})", "application/json", std::chrono::milliseconds(0), true});
  auto loading = start(state._loadSubscription());
  ASSERT_TRUE(RunUntil([&] { return loads() == 1; }));
  // Signing out while the reply is held makes the late answer store and publish nothing.
  state.signedOut();
  backend.release();
  ASSERT_TRUE(finish(loading));
  EXPECT_FALSE(cachedDays().has_value());
  EXPECT_FALSE(state.loaded());
  EXPECT_EQ(state.daysLeft(), 0);
}

TEST_F(SubscriptionStateTest, ThePaymentPollEndsOnTheGrowingCountOrAfterFive) {
  reply(3);
  run(state._loadSubscription());
  // Each pollTick advances one poll interval; a count equal to the last one keeps the poll
  // running.
  state._startPaymentPollTimer();
  pollTick();
  EXPECT_TRUE(state.paymentPollRunning());
  reply(33);
  // The count grew from 3 to 33, so this answer ends the poll.
  pollTick();
  EXPECT_EQ(state.daysLeft(), 33);
  EXPECT_FALSE(state.paymentPollRunning());
  clock.advance(SubscriptionState::kPaymentPollInterval * 3);
  // A bounded run whose predicate never holds lets any leftover timer fire; none does, so loads
  // stay at the first load plus two ticks.
  RunUntil([&] { return false; }, 100);
  EXPECT_EQ(loads(), 3u);

  state._startPaymentPollTimer();
  // Five ticks with an unchanged count end the poll, bringing loads to 3 + 5 = 8.
  for (int tick = 1; tick <= 5; ++tick) {
    EXPECT_TRUE(state.paymentPollRunning()) << tick;
    pollTick();
  }
  EXPECT_FALSE(state.paymentPollRunning());
  clock.advance(SubscriptionState::kPaymentPollInterval * 3);
  RunUntil([&] { return false; }, 100);
  EXPECT_EQ(loads(), 8u);
}

// Records each sheet call; the selector reports the paid flag when it closes.
class RecordingSheets : public SubscriptionSheets {
 public:
  bool paid = false;
  // How long the selector stands, on the scheduler's clock.
  Millis stands{0};
  std::vector<std::string> calls;
  void showSubscriptionExpiredSheet() override { calls.push_back("expired"); }
  QCoro::Task<bool> showTariffSelector(int daysLeft) override {
    calls.push_back("tariffs " + std::to_string(daysLeft));
    // Sleeping on the scheduler ties the selector's close to the virtual clock the test advances.
    if (stands.count() > 0) co_await Scheduler::current().sleep(stands);
    co_return paid;
  }
};

TEST_F(SubscriptionStateTest, TheTariffSelectorsCloseReloadsAndAPaymentStartsThePoll) {
  reply(5);
  run(state._loadSubscription());
  auto sheets = std::make_shared<RecordingSheets>();
  state.attach(sheets);
  state._showSubscriptionExpiredSheet();
  state._openTariffSelector();
  // Closing without payment still reloads, but starts no poll.
  ASSERT_TRUE(RunUntil([&] { return loads() == 2; }));
  EXPECT_FALSE(state.paymentPollRunning());
  sheets->paid = true;
  state._openTariffSelector();
  ASSERT_TRUE(RunUntil([&] { return loads() == 3; }));
  EXPECT_TRUE(state.paymentPollRunning());
  // The selector receives the day count loaded before it opened.
  EXPECT_EQ(sheets->calls, (std::vector<std::string>{"expired", "tariffs 5", "tariffs 5"}));
}

TEST_F(SubscriptionStateTest, ASelectorThatClosesAfterItsScreenWentStartsNothing) {
  reply(5);
  run(state._loadSubscription());
  auto sheets = std::make_shared<RecordingSheets>();
  sheets->paid = true;
  sheets->stands = seconds(1);
  state.attach(sheets);
  state._openTariffSelector();
  ASSERT_EQ(sheets->calls, std::vector<std::string>{"tariffs 5"});
  // The screen goes while the selector stands; its backend client may go
  // with it, so the selector's close may not reach for it.
  state.attach({});
  const size_t loading = ConsoleLines::startingWith("[MAIN] Loading subscription").size();
  clock.advance(seconds(1));
  Settle();
  // After the close, no further load was logged and no poll runs.
  EXPECT_EQ(ConsoleLines::startingWith("[MAIN] Loading subscription").size(), loading);
  EXPECT_FALSE(state.paymentPollRunning());
}

TEST_F(SubscriptionStateTest, StartReadsTheCacheLoadsAndRefreshesEveryTwentyMinutes) {
  preferences().setInt(SubscriptionState::kCachedDaysKey, 2);
  reply(9);
  state.start();
  // start shows the stored count at once, before the backend's 9 arrives.
  EXPECT_EQ(state.daysLeft(), 2);
  ASSERT_TRUE(RunUntil([&] { return state.daysLeft() == 9; }));
  // One refresh interval later a second load goes out.
  clock.advance(SubscriptionState::kRefreshInterval);
  ASSERT_TRUE(RunUntil([&] { return loads() == 2; }));
}

}  // namespace
}  // namespace qel::testing
