// The log upload against the loopback backend and the scripted engine, in
// virtual time.
#include <gtest/gtest.h>

#include <limits>

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/debug_log/iso_time.h"
#include "app/services/diagnostics/log_upload_fixture.h"
#include "app/services/net/http_errors.h"

namespace qel {
namespace {

using testing::as;
using testing::failureOf;
using testing::finish;
using testing::run;
using testing::start;
using uie::EncodableList;
using uie::EncodableMap;

// Adds a fixed four-entry log and a shortcut for the upload call to the shared log upload fixture.
class LogUpload : public testing::LogUploadTest {
 protected:
  // A reply with status and duration; a failed request; a tagged entry with
  // its detail; a request whose body the report leaves out.
  void writeFixtureLog() {
    // Each entry comes one virtual second after the one before, so the report lists them newest
    // first, as in entries[0..3] below. In this log, bodies are left out of the HTTP lines, while
    // the tagged entry shows its detail after " | ".
    logAfterASecond("GET", backend.url() + "/v1/subscription", 200, 35, {}, {}, R"({"days":3})");
    logAfterASecond("POST", backend.url() + "/v1/connection/auto", {}, 12, "SocketException: refused", {}, {});
    logAfterASecond("WIN_CONNECT", "start requested", {}, {}, {}, {}, "server=auto");
    logAfterASecond("POST", backend.url() + "/v1/analytics/events", 201, 5, {}, R"({"type":"x"})", {});
  }
  // Resolves to the upload id the backend answered; it fails with an exception when refused by the
  // cooldown or when the upload fails.
  QCoro::Task<std::optional<std::string>> upload(std::string description = "") {
    return LogUploadService::instance().collectAndUpload(api(), std::move(description));
  }
};

TEST_F(LogUpload, TheFilePartIsTheReportInItsOrder) {
  writeFixtureLog();
  engine().succeed(kEngine, "getLogs", EncodableList{"[plugin] engine registered", "[libxray] started"});
  engine().succeed(kHost, "getSession", EncodableMap{{"session_id", "sess-4"}});
  const auto entries = run(DebugLogService::instance().getLogs());
  ASSERT_EQ(entries.size(), 4u);

  EXPECT_EQ(run(upload("it broke")), "upload-1");

  std::string device;
  // The DEVICE section lists the client's device diagnostics as "key: value" lines, in the map's
  // order.
  for (const auto& [key, value] : api().deviceDiagnostics()) device += key + ": " + value + "\n";
  const std::string base = backend.url();
  const std::string expected =
      "=== QEL logs ===\n"
      "app: " + AppInfo::fullVersion() + "  platform: windows\n"
      "time: " + formatIsoUtc(clock.now()) + "\n"
      "\n--- DEVICE ---\n" + device +
      "\n--- HTTP ---\n" +
      entries[0].tsText + " POST " + base + "/v1/analytics/events -> 201 dur=5ms\n" +
      entries[1].tsText + " WIN_CONNECT start requested | server=auto\n" +
      entries[2].tsText + " POST " + base + "/v1/connection/auto dur=12ms ERR SocketException: refused\n" +
      entries[3].tsText + " GET " + base + "/v1/subscription -> 200 dur=35ms\n" +
      "\n--- TUNNEL/XRAY ---\n"
      "[plugin] engine registered\n[libxray] started\n";
  const auto request = backend.requestsTo("POST", kUpload).at(0);
  // The three parts are the report, the session id taken from the host's getSession answer, and
  // the user's description.
  ASSERT_EQ(request.parts.size(), 3u);
  EXPECT_EQ(request.parts[0].name, "file");
  EXPECT_EQ(request.parts[0].content, expected);
  EXPECT_EQ(request.parts[1].content, "sess-4");
  EXPECT_EQ(request.parts[2].content, "it broke");
  // A successful upload stamps the current virtual time, which starts the cooldown.
  EXPECT_EQ(stamp(), nowMsSinceEpoch());
  // The upload's own entry came after the report was made, so it stays.
  EXPECT_EQ(loggedUrls(), std::vector<std::string>{base + kUpload});
}

TEST_F(LogUpload, ASectionThatFailsSaysSoAndTheRestIsSent) {
  engine().on(kEngine, "getLogs", [](const uie::EncodableValue&, uie::MethodResult& result) {
    result.Error("boom", "engine gone");
  });
  run(upload());
  const std::string file = backend.requestsTo("POST", kUpload).at(0).parts.at(0).content;
  // The facade answers a failed read with no lines, so the section is empty.
  EXPECT_TRUE(file.ends_with("\n--- HTTP ---\n\n--- TUNNEL/XRAY ---\n\n")) << file;
  EXPECT_NE(file.find("--- DEVICE ---\napp: "), std::string::npos) << file;
  // Without a session the host answers not-implemented: no session part.
  EXPECT_EQ(backend.requestsTo("POST", kUpload).at(0).parts.size(), 1u);
}

// The cooldown is 300000 ms. A stamp 299999 ms old leaves 1 ms, which the message rounds down to
// "0s left". A stamp 60000 ms old leaves 240000 ms. A stamp a day in the future is clamped to the
// full 300000 ms rather than more. A refused upload neither sends anything nor touches the stamp.
TEST_F(LogUpload, TheCooldownNeverExceedsFiveMinutes) {
  const struct {
    const char* name;
    Millis stampedAgo;
    Millis remaining;
    const char* text;
  } cases[] = {
      {"just_inside", Millis(299999), Millis(1), "LogUploadCooldownException(0s left)"},
      {"a_minute_ago", Millis(60000), Millis(240000), "LogUploadCooldownException(240s left)"},
      {"stamp_a_day_ahead", -Millis(86400000), Millis(300000), "LogUploadCooldownException(300s left)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stampAgo(c.stampedAgo);
    const auto stamped = stamp();
    EXPECT_EQ(LogUploadService::instance().cooldownRemaining(), c.remaining);
    const auto refused = as<LogUploadCooldownException>(failureOf(upload()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->remaining, c.remaining);
    EXPECT_STREQ(refused->what(), c.text);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(stamp(), stamped);
  }
  // At exactly 300000 ms nothing remains, and the new upload restarts the full cooldown.
  stampAgo(Millis(300000));
  EXPECT_EQ(LogUploadService::instance().cooldownRemaining(), Millis(0));
  run(upload());
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(LogUploadService::instance().cooldownRemaining(), Millis(300000));
}

// A damaged stamp is no time: it holds no upload back, and reading it
// never overflows.
TEST_F(LogUpload, AStampThatIsNoTimeHoldsNothingBack) {
  // A stamp exactly a day ahead still counts, as in the cooldown test; one millisecond past that
  // is treated as no time.
  const int64_t aDayAheadMs = 86400000;
  const struct {
    const char* name;
    int64_t stamp;
  } cases[] = {
      {"lowest", std::numeric_limits<int64_t>::min()},
      {"highest", std::numeric_limits<int64_t>::max()},
      {"before_the_epoch", -1},
      {"past_a_day_ahead", nowMsSinceEpoch() + aDayAheadMs + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preferences().setInt(LogUploadService::kStampKey, c.stamp);
    EXPECT_EQ(LogUploadService::instance().cooldownRemaining(), Millis(0));
  }
  run(upload());
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(stamp(), nowMsSinceEpoch());
}

// A 200 reply fails as an ApiException that carries 200, even though it holds an id; the
// successful replies scripted below answer 201. On failure the stamp is kept and no logged entry
// is cleared.
TEST_F(LogUpload, AFailedUploadStampsAndClearsNothing) {
  writeFixtureLog();
  stampAgo(Millis(400000));
  const auto stamped = stamp();
  backend.script("POST", kUpload, {.status = 200, .body = R"({"id":"u"})"});
  const auto error = as<ApiException>(failureOf(upload()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->statusCode, 200);
  EXPECT_EQ(stamp(), stamped);
  const auto urls = loggedUrls();
  EXPECT_EQ(urls.size(), 5u);  // the four and the failed upload's own entry
}

// After a successful upload, only the entries that went into the report are cleared; an entry
// written while the request was held is kept.
TEST_F(LogUpload, AnEntryLoggedWhileTheUploadIsHeldSurvivesIt) {
  writeFixtureLog();
  backend.script("POST", kUpload, {.status = 201, .body = R"({"id":"u-2"})", .hang = true});
  auto outcome = start(upload());
  ASSERT_TRUE(testing::RunUntil([&] { return uploads() == 1; }));
  logAfterASecond("STATUS", "CONNECTING -> CONNECTED", {}, {}, {}, {}, {});
  backend.release();
  ASSERT_TRUE(finish(outcome));
  ASSERT_FALSE(outcome->error);
  EXPECT_EQ(outcome->value, std::optional<std::string>("u-2"));
  const auto urls = loggedUrls();
  EXPECT_EQ(urls, (std::vector<std::string>{backend.url() + kUpload, "CONNECTING -> CONNECTED"}));
}

// The upload's limit is 90000 ms of virtual time: at 89999 ms it is still pending, and one more
// millisecond ends it with a TimeoutException, which counts as a network failure.
TEST_F(LogUpload, AHeldUploadIsANetworkFailureAfterItsLimit) {
  backend.script("POST", kUpload, {.status = 201, .hang = true});
  auto outcome = start(upload());
  ASSERT_TRUE(testing::RunUntil([&] { return uploads() == 1; }));
  // The client knows the upload is on its way: no connect limit runs out
  // at 10 s, which would end it as another failure.
  ASSERT_TRUE(testing::RunUntil([&] { return !clock.dueAt(clock.now() + std::chrono::seconds(10), 0); }));
  clock.advance(std::chrono::milliseconds(89999));
  testing::Settle();
  EXPECT_FALSE(outcome->done);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(finish(outcome));
  EXPECT_TRUE(as<TimeoutException>(outcome->error));
  EXPECT_TRUE(isNetworkFailure(outcome->error));
  // This test never stamped before, and the failed upload stamps nothing.
  EXPECT_EQ(stamp(), std::nullopt);
}

}  // namespace
}  // namespace qel
