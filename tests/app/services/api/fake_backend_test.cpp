// The fake backend is the yardstick of every backend test: it must record
// faithfully and hold, delay and route replies as scripted.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "fake_backend/fake_backend.h"
#include "fake_backend/loopback_hosts.h"
#include "support/hang_guard/hang_guard.h"

namespace qel::testing {
namespace {

// Drives the FakeBackend with a bare httplib client, not the app's client, so each behaviour the
// backend tests lean on is checked on its own: routing on the main host and under a mirror prefix,
// recording of requests and multipart parts, one-shot scripts over standing defaults, held
// replies, and the token and email-code rules. The loopback hosts are checked against httplib's
// own error kinds, so a refused connection and a read timeout can be told apart.
TEST(FakeBackend, EveryRouteAnswersOnTheMainHostAndUnderAMirrorPrefix) {
    FakeBackend backend;
    httplib::Client client("127.0.0.1", backend.port());
    for (const auto& route : FakeBackend::routes()) {
        for (const std::string prefix : {"", "/mirror-a"}) {
            const std::string path = prefix + route.path;
            // Each route is called with its own method; POSTs carry an empty JSON object.
            const auto res = std::string(route.method) == "GET" ? client.Get(path.c_str())
                                                                  : client.Post(path.c_str(), "{}", "application/json");
            ASSERT_TRUE(res) << path;
            EXPECT_LT(res->status, 300) << path;
        }
    }
    const auto recorded = backend.requests();
    ASSERT_EQ(recorded.size(), 2 * FakeBackend::routes().size());
    // Index 1 is the first route under the mirror prefix, since each route is asked bare and then
    // prefixed; so the first listed route is /v1/health.
    EXPECT_EQ(recorded[1].prefix, "/mirror-a");
    EXPECT_EQ(recorded[1].route, "/v1/health");
}

TEST(FakeBackend, UnknownPathIsNotFoundAndStillRecorded) {
    FakeBackend backend;
    httplib::Client client("127.0.0.1", backend.port());
    const auto res = client.Get("/v1/nothing");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    ASSERT_EQ(backend.requests().size(), 1u);
    // An empty route marks a path that matched no known route.
    EXPECT_EQ(backend.requests()[0].route, "");
}

TEST(FakeBackend, OneShotRepliesComeBeforeTheStandingDefault) {
    FakeBackend backend;
    backend.setDefault("GET", "/v1/subscription", {.status = 503, .body = "down"});
    // The one-shot reply is used up by the first request; the second falls back to the 503
    // default.
    backend.script("GET", "/v1/subscription", {.status = 500, .body = "first"});
    httplib::Client client("127.0.0.1", backend.port());
    const auto first = client.Get("/v1/subscription");
    const auto second = client.Get("/v1/subscription");
    EXPECT_EQ(first->status, 500);
    EXPECT_EQ(first->body, "first");
    EXPECT_EQ(second->status, 503);
}

TEST(FakeBackend, HeldReplyGoesOnlyAfterRelease) {
    FakeBackend backend;
    backend.script("POST", "/v1/auth/telegram/session/subscribe", {.body = R"({"status":"ok"})", .hang = true});
    // The blocking POST runs on another thread so the test can watch the held reply.
    auto reply = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", backend.port());
        return client.Post("/v1/auth/telegram/session/subscribe", "{}", "application/json")->body;
    });
    ASSERT_TRUE(backend.waitForRequests(1, kHangGuard));
    // After 100 ms the reply is still withheld, since release has not been called.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    backend.release();
    EXPECT_EQ(reply.get(), R"({"status":"ok"})");
}

TEST(FakeBackend, TokenRulesTurnAwayAStaleBearerAndTradeTheRefreshToken) {
    FakeBackend backend;
    backend.setTokenRules({"a1", "r1", "a2", "r2"});
    httplib::Client client("127.0.0.1", backend.port());
    // Under these rules a0 is a stale bearer, a missing bearer is refused as well, and /v1/tariffs
    // is not guarded.
    EXPECT_EQ(client.Get("/v1/auth/profile", {{"Authorization", "Bearer a0"}})->status, 401);
    EXPECT_EQ(client.Get("/v1/auth/profile")->status, 401);
    EXPECT_EQ(client.Get("/v1/tariffs")->status, 200);
    // Only the rule's refresh token r1 trades; r0 gets 401.
    EXPECT_EQ(client.Post("/v1/auth/refresh", R"({"refresh_token":"r0"})", "application/json")->status, 401);
    const auto traded = client.Post("/v1/auth/refresh", R"({"refresh_token":"r1"})", "application/json");
    EXPECT_EQ(traded->body, R"({"access_token":"a2","refresh_token":"r2"})");
    EXPECT_EQ(client.Get("/v1/auth/profile", {{"Authorization", "Bearer a2"}})->status, 200);
}

TEST(FakeBackend, AnEmailCodeRuleAcceptsOnlyThatCode) {
    FakeBackend backend;
    httplib::Client client("127.0.0.1", backend.port());
    const char* path = "/v1/auth/email/code/exchange";
    // Until a code is set, any code is accepted.
    EXPECT_EQ(client.Post(path, R"({"challenge_id":"c","code":"1"})", "application/json")->status, 200);
    backend.setEmailCode("482913");
    for (const char* body : {R"({"challenge_id":"c","code":"111111"})", R"({"challenge_id":"c"})", "not json"})
        EXPECT_EQ(client.Post(path, body, "application/json")->status, 400) << body;
    const auto accepted = client.Post(path, R"({"challenge_id":"c","code":"482913"})", "application/json");
    EXPECT_EQ(accepted->status, 200);
    EXPECT_NE(accepted->body.find("access-mail"), std::string::npos);
}

TEST(FakeBackend, MultipartPartsAreRecordedInBodyOrder) {
    FakeBackend backend;
    httplib::Client client("127.0.0.1", backend.port());
    const httplib::MultipartFormDataItems items = {
        {"file", "log text", "logs.txt", "application/octet-stream"},
        {"session_id", "s-1", "", ""},
        {"description", "it broke", "", ""},
    };
    // A multipart upload answers 201; fields without a filename are recorded as parts too.
    EXPECT_EQ(client.Post("/v1/logs/upload", items)->status, 201);
    const auto parts = backend.requests().at(0).parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "logs.txt");
    EXPECT_EQ(parts[0].content, "log text");
    EXPECT_EQ(parts[1].name, "session_id");
    EXPECT_EQ(parts[2].content, "it broke");
}

TEST(LoopbackHosts, RefusedPortRefusesAndSilentHostNeverAnswers) {
    RefusedPort refused;
    httplib::Client toRefused("127.0.0.1", refused.port());
    const auto none = toRefused.Get("/v1/health");
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error(), httplib::Error::Connection);

    SilentHost silent;
    httplib::Client toSilent("127.0.0.1", silent.port());
    // A read timeout of 0 s and 200000 µs, that is 200 ms, bounds the wait on a host that never
    // answers.
    toSilent.set_read_timeout(0, 200000);
    const auto timedOut = toSilent.Get("/v1/health");
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error(), httplib::Error::Read);
}

}  // namespace
}  // namespace qel::testing
