// Retry spacing and counts, the mirror fail-over with its reachability
// state, time limits in virtual time, and calls their caller aborted.
#include "api_test_support.h"

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/api/connection_kinds.h"
#include "app/services/net/http_client.h"
#include "app/services/net/http_errors.h"
#include "support/console_capture/console_capture.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Turns the event loop for a while, so that anything due would have
// happened.
void idle(int ms = 60) {
  RunUntil([] { return false; }, ms);
}

class Failover : public ApiTest {
 protected:
  void SetUp() override {
    if (currentConnectionKinds().empty()) GTEST_SKIP() << "this machine reports no network connection";
  }
  // Until the retry wait (or the n-th) has begun.
  void awaitRetryWait(size_t n = 1) {
    ASSERT_TRUE(RunUntil([&] { return ConsoleLines::startingWith("[API] retry attempt=").size() >= n; }));
  }
  std::vector<ApiConnectivityState> heard;
  ConsoleLines console;
  void listen() {
    QObject::connect(&api().connectivity(), &ConnectivityNotifier::changed,
                     [this](ApiConnectivityState s) { heard.push_back(s); });
  }
  std::vector<std::string> mirrorLog() {
    std::vector<std::string> out;
    // Without the times, which vary.
    for (const auto& e : debugLog("MIRROR")) {
      std::string text = e.url.substr(0, e.url.find(" totalMs="));
      out.push_back(text.substr(0, text.find(" ms=")));
    }
    return out;
  }
};

struct RetryCase {
  const char* name;
  ScriptedReply reply;
  std::size_t attempts;
};

TEST_F(Failover, RetrySpacingAndCounts) {
  const std::vector<RetryCase> cases = {
      {"503 three times", {.status = 503, .body = "{}"}, 3},
      {"429 three times", {.status = 429, .body = "{}"}, 3},
      {"502 three times", {.status = 502, .body = "{}"}, 3},
      {"504 three times", {.status = 504, .body = "{}"}, 3},
      {"500 once", {.status = 500, .body = "{}"}, 1},
      {"404 once", {.status = 404, .body = "{}"}, 1},
  };
  signIn();
  storeMirrors({backend.url("/m1")}, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRecord();
    ConsoleLines::lines().clear();
    VirtualScheduler clock;
    Scheduler::Override use(clock);
    backend.setDefault("GET", "/v1/auth/profile", c.reply);
    auto call = start(api().getUserProfile());
    ASSERT_TRUE(RunUntil([&] { return backend.requests().size() == 1; }));
    for (std::size_t attempt = 2; attempt <= c.attempts; ++attempt) {
      // The wait starts once the reply is in, not when the server got the request.
      awaitRetryWait(attempt - 1);
      const auto delay = attempt == 2 ? 400ms : 800ms;
      clock.advance(delay - 1ms);
      idle();
      EXPECT_EQ(backend.requests().size(), attempt - 1);
      clock.advance(1ms);
      ASSERT_TRUE(RunUntil([&] { return backend.requests().size() == attempt; }));
    }
    ASSERT_TRUE(finish(call));
    const auto error = as<ApiException>(call->error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode, c.reply.status);
    EXPECT_EQ(backend.requests().size(), c.attempts);
    EXPECT_EQ(healthChecks(), 0u);
    // Read while the virtual clock still stamps the entries.
    const auto retries = debugLog("RETRY");
    ASSERT_EQ(retries.size(), c.attempts - 1);
    if (c.attempts == 3) {
      EXPECT_EQ(retries[0].url, "attempt=1/3 delayMs=400");
      EXPECT_EQ(retries[1].url, "attempt=2/3 delayMs=800");
      EXPECT_EQ(retries[1].err, "ApiException(" + std::to_string(c.reply.status) + "): {}");
    }
    run(DebugLogService::instance().clear());
  }
}

TEST_F(Failover, RefusedThreeTimesThenTheRegularMirrorTakesOver) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  RefusedPort dead;
  storeMirrors({backend.url("/m1")}, {});
  api().setBaseUrl(dead.url());
  listen();
  auto call = start(api().getUserProfile());
  awaitRetryWait(1);
  clock.advance(400ms);
  awaitRetryWait(2);
  EXPECT_EQ(healthChecks(), 0u);
  clock.advance(800ms);
  ASSERT_TRUE(finish(call));
  ASSERT_FALSE(call->error);
  EXPECT_EQ(debugLog("RETRY").size(), 2u);
  EXPECT_EQ(backend.count("GET", "/m1/v1/health"), 1u);
  EXPECT_EQ(backend.count("GET", "/m1/v1/auth/profile"), 1u);
  EXPECT_EQ(api().baseUrl(), backend.url("/m1"));
  EXPECT_EQ(preferences().getString(BackendAddressStore::kBaseUrl), backend.url("/m1"));
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kWhitelistMode));
  EXPECT_TRUE(heard.empty());
}

TEST_F(Failover, DeadRegularAndHealthyWhitelistMeansUsingWhitelist) {
  signIn();
  RefusedPort dead;
  RefusedPort deadMirror;
  storeMirrors({deadMirror.url()}, {backend.url("/w1")});
  api().setBaseUrl(dead.url());
  listen();
  EXPECT_EQ(run(api().purchaseSubscription("a@b.c", "t")), Json::parse(R"({"paymentId":"pay-1"})"));
  EXPECT_EQ(preferences().getString(BackendAddressStore::kBaseUrl), backend.url("/w1"));
  EXPECT_EQ(preferences().getBool(BackendAddressStore::kWhitelistMode), true);
  EXPECT_EQ(api().connectivity().value(), ApiConnectivityState::usingWhitelist);
  run(api().getUserProfile());
  EXPECT_EQ(api().connectivity().value(), ApiConnectivityState::usingWhitelist);
  EXPECT_EQ(heard, std::vector<ApiConnectivityState>{ApiConnectivityState::usingWhitelist});
  EXPECT_EQ(mirrorLog(), (std::vector<std::string>{"sweepStart regular=1 whitelist=1",
                                                  "probe " + deadMirror.url() + " -> fail",
                                                  "probe " + backend.url("/w1") + " -> ok",
                                                  "result=switchedWhitelist to=" + backend.url("/w1")}));
  const auto connectivity = debugLog("CONNECTIVITY");
  ASSERT_EQ(connectivity.size(), 1u);
  EXPECT_EQ(connectivity[0].url, "ok -> usingWhitelist");
}

struct ExhaustedCase {
  const char* name;
  bool whitelistMirror;
  ApiConnectivityState state;
};

TEST_F(Failover, NoHealthyMirrorIsBlocked) {
  const std::vector<ExhaustedCase> cases = {
      {"regular only", false, ApiConnectivityState::regularBlocked},
      {"with whitelist", true, ApiConnectivityState::whitelistBlocked},
  };
  signIn();
  RefusedPort dead;
  SilentHost silent;
  ApiSettings s = settings();
  s.defaultBaseUrl = dead.url();
  // Every mirror here fails however fast it answers, so a short real-time
  // limit only hastens the silent one's failure; it cannot change a verdict.
  s.mirrorProbeLimit = 300ms;
  backend.setDefault("GET", "/m1/v1/health", {.status = 503, .body = "{}"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiClient own(auth, s);
    storeMirrors({backend.url("/m1"), silent.url()}, c.whitelistMirror ? MirrorList{dead.url()} : MirrorList{});
    const auto error = as<MirrorsExhaustedException>(failureOf(own.getUserProfile()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->whitelistMode, c.whitelistMirror);
    EXPECT_EQ(own.connectivity().value(), c.state);
    EXPECT_EQ(own.baseUrl(), dead.url());
    EXPECT_FALSE(preferences().contains(BackendAddressStore::kBaseUrl));
  }
}

TEST_F(Failover, WithoutMirrorsTheNetworkFailureItselfPropagates) {
  signIn();
  RefusedPort dead;
  storeMirrors({backend.url("/m1")}, {});
  backend.setDefault("GET", "/m1/v1/health", {.status = 500, .body = "{}"});
  api().setBaseUrl(dead.url());
  ASSERT_TRUE(as<MirrorsExhaustedException>(failureOf(api().getAvailableRegions())));
  ASSERT_EQ(api().connectivity().value(), ApiConnectivityState::regularBlocked);
  preferences().remove(BackendAddressStore::kRegularMirrors);
  preferences().remove(BackendAddressStore::kWhitelistMirrors);
  backend.clearRecord();
  EXPECT_TRUE(as<SocketException>(failureOf(api().purchaseSubscription("e", "t"))));
  EXPECT_EQ(api().connectivity().value(), ApiConnectivityState::regularBlocked);
  EXPECT_EQ(mirrorLog().back(), "result=noMirrors");
}

TEST_F(Failover, BackendErrorsNeverStartASweep) {
  signIn();
  storeMirrors({backend.url("/m1")}, {});
  backend.setDefault("POST", "/v1/connection/auto", {.status = 500, .body = R"({"message":"boom"})"});
  EXPECT_TRUE(as<ApiException>(failureOf(api().getAutoConnection("s"))));
  EXPECT_EQ(healthChecks(), 0u);
}

TEST_F(Failover, MirrorProbeGivesUpAfterFiveSeconds) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  RefusedPort dead;
  SilentHost silent;
  storeMirrors({silent.url()}, {backend.url("/w1")});
  ApiSettings s = settings();
  s.mirrorProbeLimit = ApiSettings().mirrorProbeLimit;
  s.defaultBaseUrl = dead.url();
  ApiClient own(auth, s);
  auto call = start(own.purchaseSubscription("e", "t"));
  // The silent mirror is being asked.
  ASSERT_TRUE(RunUntil([&] { return !ConsoleLines::startingWith("[API] Mirror fallback start").empty(); }));
  clock.advance(4999ms);
  idle();
  EXPECT_EQ(backend.count("GET", "/w1/v1/health"), 0u);
  clock.advance(1ms);
  ASSERT_TRUE(finish(call));
  EXPECT_FALSE(call->error);
  EXPECT_EQ(backend.count("GET", "/w1/v1/health"), 1u);
}

TEST_F(Failover, LongPollGivesUpAfterNinetySeconds) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  backend.script("POST", "/v1/auth/telegram/session/subscribe", {.hang = true});
  ApiSettings s = settings();
  s.longPollLimit = ApiSettings().longPollLimit;
  ApiClient own(auth, s);
  auto call = start(own.subscribeToSession("tg-1"));
  // The server has the request, and the client knows it sent it: only the
  // 90 s limit runs.
  ASSERT_TRUE(RunUntil([&] { return backend.requests().size() == 1 && clock.pending() == 1; }));
  clock.advance(89999ms);
  idle();
  EXPECT_FALSE(call->done);
  clock.advance(1ms);
  ASSERT_TRUE(finish(call));
  EXPECT_TRUE(as<TimeoutException>(call->error));
}

TEST_F(Failover, ACallerAbortIsNoNetworkFailure) {
  storeMirrors({backend.url("/m1")}, {});
  backend.script("POST", "/v1/auth/telegram/session/subscribe", {.hang = true});
  auto callerClient = std::make_shared<HttpClient>();
  listen();
  auto call = start(api().subscribeToSession("tg-1", callerClient));
  ASSERT_TRUE(RunUntil([&] { return backend.requests().size() == 1; }));
  callerClient->close();
  ASSERT_TRUE(finish(call));
  EXPECT_TRUE(as<RequestAbortedException>(call->error));
  idle();
  EXPECT_EQ(healthChecks(), 0u);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(api().baseUrl(), backend.url());
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kBaseUrl));
}

TEST_F(Failover, TheSignInClientGoneDuringTheSweepSwitchesStoresAndPollsNothing) {
  RefusedPort dead;
  ApiSettings s = settings();
  s.defaultBaseUrl = dead.url();
  s.mirrorProbeLimit = 5000ms;
  ApiClient signInApi(auth, s);
  storeMirrors({backend.url("/m1")}, {});
  backend.script("GET", "/m1/v1/health", {.hang = true});
  auto poller = std::make_shared<HttpClient>();
  auto call = start(signInApi.subscribeToSession("tg-1", poller));
  ASSERT_TRUE(RunUntil([&] { return backend.count("GET", "/m1/v1/health") == 1; }));
  // The sign-in screen goes while the mirror is asked; then the mirror answers.
  poller->close();
  poller.reset();
  backend.release();
  ASSERT_TRUE(finish(call));
  EXPECT_TRUE(as<RequestAbortedException>(call->error));
  idle();
  EXPECT_EQ(backend.count("POST", "/m1/v1/auth/telegram/session/subscribe"), 0u);
  EXPECT_EQ(signInApi.baseUrl(), dead.url());
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kBaseUrl));
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kWhitelistMode));
}

TEST_F(Failover, ASilentBackendTimesOutIsRetriedAndFailsOverInVirtualTime) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  SilentHost silent;
  storeMirrors({backend.url("/m1")}, {});
  api().setBaseUrl(silent.url());
  auto call = start(api().getUserProfile());
  ASSERT_TRUE(RunUntil([&] { return clock.pending() == 1; }));
  clock.advance(29999ms);
  idle();
  EXPECT_FALSE(call->done);
  clock.advance(1ms);
  // The two retry waits, each followed by another 30 s without an answer.
  for (const Millis wait : {400ms, 30000ms, 800ms, 30000ms}) {
    ASSERT_TRUE(RunUntil([&] { return clock.pending() == 1; }));
    clock.advance(wait);
  }
  ASSERT_TRUE(finish(call));
  ASSERT_FALSE(call->error) << errorText(call->error);
  const auto retries = debugLog("RETRY");
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_NE(retries[1].err.value_or("").find("timed out after 30000 ms"), std::string::npos);
  EXPECT_EQ(backend.count("GET", "/m1/v1/auth/profile"), 1u);
  EXPECT_EQ(preferences().getString(BackendAddressStore::kBaseUrl), backend.url("/m1"));
}

TEST_F(Failover, ABlackHoledBackendReachesTheFirstMirrorWithinAboutThirtyFiveSeconds) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  UnacceptingHost blackHole;
  storeMirrors({backend.url("/m1")}, {});
  ApiSettings s = settings();
  s.defaultBaseUrl = blackHole.url();
  ASSERT_EQ(s.connectLimit, 10s);
  ASSERT_EQ(s.requestLimit, 30s);
  ApiClient own(auth, s);
  const TimePoint began = clock.now();
  uint64_t scheduled = clock.scheduled();
  auto call = start(own.getUserProfile());
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // The attempt has begun waiting for its connection.
    ASSERT_TRUE(RunUntil([&] { return clock.dueAt(clock.now() + 10s, scheduled); }));
    clock.advance(9999ms);
    idle();
    EXPECT_EQ(debugLog("RETRY").size(), static_cast<size_t>(attempt - 1));
    scheduled = clock.scheduled();
    clock.advance(1ms);
    if (attempt == 3) break;
    awaitRetryWait(attempt);
    scheduled = clock.scheduled();
    clock.advance(attempt == 1 ? 400ms : 800ms);
  }
  ASSERT_TRUE(finish(call));
  ASSERT_FALSE(call->error) << errorText(call->error);
  const auto sweep = debugLog("MIRROR");
  ASSERT_FALSE(sweep.empty());
  EXPECT_EQ(sweep[0].url, "sweepStart regular=1 whitelist=0");
  EXPECT_EQ(sweep[0].ts - began, 31200ms);  // 3 x 10 s and the waits of 400 and 800 ms
  const auto retries = debugLog("RETRY");
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_NE(retries[0].err.value_or("").find("not established within 10000 ms"), std::string::npos);
  EXPECT_EQ(backend.count("GET", "/m1/v1/auth/profile"), 1u);
  EXPECT_EQ(own.baseUrl(), backend.url("/m1"));
}

TEST_F(Failover, ClosingTheClientEndsItsCallsWithoutRetryOrSweep) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  storeMirrors({backend.url("/m1")}, {});
  backend.setDefault("GET", "/v1/auth/profile", {.status = 503, .body = "{}"});
  backend.script("POST", "/v1/connection/auto", {.hang = true});
  auto retrying = start(api().getUserProfile());
  auto held = start(api().getAutoConnection("s"));
  ASSERT_TRUE(RunUntil([&] { return backend.requests().size() == 2; }));
  client.reset();
  clock.advance(400ms);
  ASSERT_TRUE(finish(retrying) && finish(held));
  EXPECT_TRUE(as<RequestAbortedException>(retrying->error));
  EXPECT_TRUE(as<RequestAbortedException>(held->error));
  clock.advance(2000ms);
  idle();
  EXPECT_EQ(backend.requests().size(), 2u);
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kBaseUrl));
}

}  // namespace
}  // namespace qel::testing
