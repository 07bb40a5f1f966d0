// The bearer requests' answer to a 401: one refresh shared by every caller of
// the client, one resend, and what each refresh outcome does to the tokens.
#include "api_test_support.h"

#include "app/services/api/api_exceptions.h"
#include "app/services/net/http_errors.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Each case signs in through the fixture's provider, scripts one-shot or held replies on the
// FakeBackend, and starts calls with run, or with start and finish when a held reply must be
// released at a chosen moment. Request counts and recorded Authorization headers show how many
// refreshes and resends happened. Cases about the refresh limit install a VirtualScheduler
// override and set limit before api() first builds the client, since settings() copies it only
// then.
class Refresh : public ApiTest {};

TEST_F(Refresh, ThreeCallersMeetingA401ShareOneRefresh) {
  signIn("a1", "r1");
  // Under these rules each first request, sent with a1, is answered 401, which is what sends all
  // three callers to the refresh.
  backend.setTokenRules({"a2", "r1", "a2", "r2"});
  // The refresh waits until all three have met their 401.
  backend.script("POST", "/v1/auth/refresh", {.body = R"({"access_token":"a2","refresh_token":"r2"})", .hang = true});
  auto first = start(api().getUserProfile());
  auto second = start(api().getAvailableRegions());
  auto third = start(api().getUserProfile());
  // Four requests means three rejected calls plus the single refresh, still held.
  ASSERT_TRUE(RunUntil([&] { return backend.requests().size() == 4; }));
  backend.release();
  ASSERT_TRUE(finish(first) && finish(second) && finish(third));
  EXPECT_FALSE(first->error || second->error || third->error);
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 1u);
  // Both profile calls go out twice, first with a1 and again with a2; the regions call is not
  // counted here.
  EXPECT_EQ(backend.count("GET", "/v1/auth/profile"), 4u);
  // Apart from the refresh, every request is either a first try with a1 or a resend with a2.
  for (const auto& r : backend.requests())
    if (r.route != "/v1/auth/refresh" && r.header("Authorization") != "Bearer a1")
      EXPECT_EQ(r.header("Authorization"), "Bearer a2");
  EXPECT_EQ(accessToken(), "a2");
  EXPECT_EQ(refreshTokenStored(), "r2");
}

TEST_F(Refresh, A401ThatComesAfterTheRefreshResendsWithTheNewTokenAndRefreshesNoMore) {
  signIn("a1", "r1");
  // The 401 is held, so it reaches the client only after the profile call below has already
  // refreshed.
  backend.script("GET", "/v1/subscription", {.status = 401, .body = "{}", .hang = true});
  auto late = start(api().getSubscription());
  ASSERT_TRUE(RunUntil([&] { return backend.count("GET", "/v1/subscription") == 1; }));
  backend.script("GET", "/v1/auth/profile", {.status = 401, .body = "{}"});
  backend.script("POST", "/v1/auth/refresh", {.body = R"({"access_token":"a2","refresh_token":"r2"})"});
  run(api().getUserProfile());
  ASSERT_EQ(accessToken(), "a2");
  backend.release();  // the old token's 401 arrives only now
  ASSERT_TRUE(finish(late));
  EXPECT_FALSE(late->error);
  // The old token's late 401 leads to a resend with a2 rather than a second refresh.
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(backend.requestsTo("GET", "/v1/subscription").back().header("Authorization"), "Bearer a2");
  EXPECT_EQ(accessToken(), "a2");
  EXPECT_EQ(refreshTokenStored(), "r2");
}

TEST_F(Refresh, ASecond401EndsInApiException) {
  signIn();
  // A standing default, unlike a one-shot script, answers the resend with 401 too.
  backend.setDefault("POST", "/v1/connection/auto", {.status = 401, .body = R"({"message":"Unauthorized"})"});
  const auto error = as<ApiException>(failureOf(api().getAutoConnection("s")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->statusCode, 401);
  // One refresh, then a single resend that is also rejected, give counts of 1 and 2; no further
  // refresh follows the second 401.
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(backend.count("POST", "/v1/connection/auto"), 2u);
  std::size_t rejected = 0;
  for (const auto& entry : debugLog("POST"))
    rejected += entry.status == 401 && entry.url == backend.url() + "/v1/connection/auto";
  EXPECT_EQ(rejected, 2u);
}

TEST_F(Refresh, RefreshKeepsTheOldRefreshTokenWhenNoNewOneComes) {
  // In virtual time: under load a loopback refresh may outlast the real
  // wait for it, which is not what this case is about.
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn("a1", "r1");
  backend.script("POST", "/v1/devices/push-token", {.status = 401, .body = "{}"});
  // The token pair sits nested under result and has no refresh_token, so the stored r1 must
  // survive.
  backend.script("POST", "/v1/auth/refresh", {.body = R"({"result":{"token_pair":{"access_token":"a9"}}})"});
  run(api().registerPushToken("p"));
  EXPECT_EQ(accessToken(), "a9");
  EXPECT_EQ(refreshTokenStored(), "r1");
  EXPECT_EQ(backend.requestsTo("POST", "/v1/devices/push-token").at(1).header("Authorization"), "Bearer a9");
}

struct OutcomeCase {
  const char* name;
  ScriptedReply refreshReply;
  // True when the call fails as temporarily unavailable with a1 and r1 still stored; false when it
  // fails with an AuthException and both tokens are cleared.
  bool tokensKept;
};

TEST_F(Refresh, RefreshOutcomesDecideTheTokens) {
  // The wait for the refresh runs out only when the clock is moved, so a
  // slow loopback answer is never taken for a hanging one.
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  // Set before api() first builds the client, so settings() passes 300 ms as the refresh limit.
  limit = 300ms;
  const std::vector<OutcomeCase> cases = {
      {"rejected 401", {.status = 401, .body = "{}"}, false},
      {"rejected 403", {.status = 403, .body = "{}"}, false},
      {"unknown 404", {.status = 404, .body = "{}"}, false},
      {"no access token", {.status = 200, .body = R"({"refresh_token":"r5"})"}, false},
      {"server error 500", {.status = 500, .body = "{}"}, true},
      {"bad gateway 502", {.status = 502, .body = "{}"}, true},
      {"hangs past the limit", {.hang = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same client serves every case; signing in again restores tokens that a clearing case
    // removed.
    signIn("a1", "r1");
    backend.script("POST", "/v1/devices/push-token", {.status = 401, .body = "{}"});
    backend.script("POST", "/v1/auth/refresh", c.refreshReply);
    auto call = start(api().registerPushToken("p"));
    if (c.refreshReply.hang) {
      // The clock is moved only once the held refresh is recorded, and 300 ms, the whole refresh
      // limit, runs its wait out.
      ASSERT_TRUE(RunUntil([&] { return backend.count("POST", "/v1/auth/refresh") == 1; }));
      clock.advance(300ms);
    }
    ASSERT_TRUE(finish(call));
    const auto error = call->error;
    if (c.tokensKept) {
      const auto socket = as<SocketException>(error);
      ASSERT_TRUE(socket);
      EXPECT_STREQ(socket->what(), "Token refresh temporarily unavailable; retry later");
      EXPECT_EQ(accessToken(), "a1");
      EXPECT_EQ(refreshTokenStored(), "r1");
    } else {
      const auto auth = as<AuthException>(error);
      ASSERT_TRUE(auth);
      EXPECT_EQ(auth->message, "Session expired");
      EXPECT_EQ(accessToken(), std::nullopt);
      EXPECT_EQ(refreshTokenStored(), std::nullopt);
    }
    EXPECT_EQ(backend.count("POST", "/v1/devices/push-token"), 1u);
    backend.clearRecord();
  }
}

TEST_F(Refresh, ALateRotatingRefreshIsSavedAndNoSecondOneStarts) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  limit = 300ms;
  signIn("a1", "r1");
  backend.script("GET", "/v1/auth/profile", {.status = 401, .body = "{}"});
  // Two one-shot 401s: the first starts the refresh, the second answers the retry while the
  // refresh still hangs.
  backend.script("GET", "/v1/auth/profile", {.status = 401, .body = "{}"});
  backend.script("POST", "/v1/auth/refresh", {.body = R"({"access_token":"a2","refresh_token":"r2"})", .hang = true});
  auto call = start(api().getUserProfile());
  // The refresh is on its way: its wait and its own 30 s limit run.
  ASSERT_TRUE(RunUntil([&] { return backend.count("POST", "/v1/auth/refresh") == 1 && clock.pending() == 2; }));
  clock.advance(300ms);  // the wait for the refresh runs out; the refresh goes on
  ASSERT_TRUE(RunUntil([&] { return clock.pending() == 2; }));  // the retry wait
  // Moving 400 ms lets the retry wait fire, so the second profile request goes out.
  clock.advance(400ms);
  ASSERT_TRUE(RunUntil([&] { return backend.count("GET", "/v1/auth/profile") == 2; }));
  // A predicate that never holds just turns the event loop for 100 ms, time for a second refresh
  // to show up if one were started.
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 1u);
  backend.release();  // the refresh answers at last
  ASSERT_TRUE(finish(call));
  EXPECT_FALSE(call->error);
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 1u);
  EXPECT_EQ(accessToken(), "a2");
  EXPECT_EQ(refreshTokenStored(), "r2");
  EXPECT_EQ(backend.requestsTo("GET", "/v1/auth/profile").back().header("Authorization"), "Bearer a2");
}

TEST_F(Refresh, NoRefreshTokenClearsWithoutAsking) {
  signIn("a1", "");
  backend.script("GET", "/v1/subscription", {.status = 401, .body = "{}"});
  // With no refresh token to trade, the 401 turns straight into an AuthException and the access
  // token is cleared too.
  ASSERT_TRUE(as<AuthException>(failureOf(api().getSubscription())));
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 0u);
  EXPECT_EQ(accessToken(), std::nullopt);
}

TEST_F(Refresh, TwoClientsDoNotShareARefresh) {
  signIn("a1", "r1");
  backend.script("POST", "/v1/auth/refresh", {.body = R"({"access_token":"a2"})", .hang = true});
  backend.script("POST", "/v1/auth/refresh", {.body = R"({"access_token":"a2"})", .hang = true});
  backend.script("GET", "/v1/auth/profile", {.status = 401, .body = "{}"});
  backend.script("GET", "/v1/auth/profile", {.status = 401, .body = "{}"});
  // Same provider, so both clients send a1 and both meet a 401.
  ApiClient other(auth, settings());
  auto one = start(api().getUserProfile());
  auto two = start(other.getUserProfile());
  ASSERT_TRUE(RunUntil([&] { return backend.count("POST", "/v1/auth/refresh") == 2; }));
  backend.release();
  ASSERT_TRUE(finish(one) && finish(two));
  EXPECT_FALSE(one->error || two->error);
}

}  // namespace
}  // namespace qel::testing
