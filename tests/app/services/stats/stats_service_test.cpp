// Session statistics: the totals per period under a fixed time zone, the
// stored history's exact form, its limits and damage, and the formatters.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <limits>

#include "app/services/stats/stats_service.h"
#include "app/services/storage/preferences.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

// Every test runs at UTC+3 without daylight saving, so "today" is fixed.
class FixedZone : public ::testing::Environment {
 public:
  void SetUp() override {
    // "<+03>-3" is a POSIX zone string: three hours east of UTC, with no daylight-saving rule.
    // tzset makes mktime and localtime read it.
    setenv("TZ", "<+03>-3", 1);
    tzset();
  }
};
// The pointer is kept only so that registration runs during static initialisation. gtest owns the
// environment and deletes it.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new FixedZone);

// Epoch milliseconds of a local wall-clock time.
int64_t localMs(int year, int month, int day, int hour, int minute) {
  // tm_year counts from 1900 and tm_mon from 0. tm_isdst = -1 lets mktime decide daylight saving
  // itself. mktime answers in seconds, hence the factor of 1000.
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000;
}

TimePoint at(int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }

// An empty end marks a session that is still running. An empty server is left out of the stored
// form.
StatsSession session(int64_t start, std::optional<int64_t> end, int64_t bytes = 0,
                     std::optional<std::string> server = std::nullopt) {
  StatsSession s;
  s.startMs = start;
  s.endMs = end;
  s.bytes = bytes;
  s.server = std::move(server);
  return s;
}

const int64_t kNoon = localMs(2025, 3, 10, 12, 0);
const int64_t kMinute = 60'000;
const int64_t kDay = 86'400'000;
// A span from kLowest to kHighest, or two kHighest byte counts, overflows int64. The damage cases
// below use this.
const int64_t kLowest = std::numeric_limits<int64_t>::min();
const int64_t kHighest = std::numeric_limits<int64_t>::max();

struct AggregateCase {
  const char* name;
  std::vector<StatsSession> sessions;
  StatsPeriod period;
  StatsAggregate expected;
};

// Leaving avgMs empty expects no average at all, which is what aggregateSessions reports when no
// session has a timed span.
StatsAggregate totals(int64_t durationMs, int64_t bytes, int64_t connections, int64_t disconnections,
                      std::optional<int64_t> avgMs, std::optional<std::string> top = std::nullopt) {
  StatsAggregate a;
  a.totalDuration = Millis(durationMs);
  a.totalBytes = bytes;
  a.connections = connections;
  a.disconnections = disconnections;
  if (avgMs) a.avgDuration = Millis(*avgMs);
  a.topServer = std::move(top);
  return a;
}

std::vector<AggregateCase> aggregateCases() {
  // The session runs from 23:30 yesterday to 00:30 today. "Today" keeps only the 30 minutes after
  // midnight and counts its disconnection but not its connection. It names no top server, yet it
  // counts all 5000 bytes. "Week" takes the whole hour and both events.
  const int64_t lateYesterday = localMs(2025, 3, 9, 23, 30);
  const int64_t earlyToday = localMs(2025, 3, 10, 0, 30);
  const std::vector<StatsSession> acrossMidnight = {session(lateYesterday, earlyToday, 5000, "de")};
  const std::vector<StatsSession> tie = {
      session(kNoon - 60 * kMinute, kNoon - 59 * kMinute, 0, "nl"), session(kNoon - 50 * kMinute, kNoon - 49 * kMinute, 0, "de"),
      session(kNoon - 40 * kMinute, kNoon - 39 * kMinute, 0, "de"), session(kNoon - 30 * kMinute, kNoon - 29 * kMinute, 0, "nl"),
      session(kNoon - 20 * kMinute, kNoon - 19 * kMinute, 0, "de"), session(kNoon - 10 * kMinute, kNoon - 9 * kMinute, 0, "nl")};
  return {
      {"across midnight, today", acrossMidnight, StatsPeriod::today, totals(30 * kMinute, 5000, 0, 1, 30 * kMinute)},
      {"across midnight, week", acrossMidnight, StatsPeriod::week, totals(60 * kMinute, 5000, 1, 1, 60 * kMinute, "de")},
      {"running session", {session(kNoon - kMinute, std::nullopt, 900, "de")}, StatsPeriod::today,
       totals(0, 0, 1, 0, std::nullopt, "de")},
      {"tie for the top server", tie, StatsPeriod::all, totals(6 * kMinute, 0, 6, 6, kMinute, "nl")},
      {"average halves round up", {session(kNoon - 10, kNoon - 9), session(kNoon - 5, kNoon - 3)}, StatsPeriod::all,
       totals(3, 0, 2, 2, 2)},
      {"week clips a session begun before it",
       {session(kNoon - 8 * kDay, kNoon - 6 * kDay, 70, "")}, StatsPeriod::week, totals(kDay, 70, 0, 1, kDay)},
      {"month leaves out an older session", {session(kNoon - 31 * kDay, kNoon - 30 * kDay - 1, 70)},
       StatsPeriod::month, totals(0, 0, 0, 0, std::nullopt)},
      {"zero-length session is not timed", {session(kNoon - kMinute, kNoon - kMinute, 80)}, StatsPeriod::today,
       totals(0, 0, 1, 1, std::nullopt)},
      {"nothing stored", {}, StatsPeriod::all, totals(0, 0, 0, 0, std::nullopt)},
      // Spans and byte counts past the 64-bit range are damage, never added up.
      {"a span past 64 bits is not timed",
       {session(kLowest, kHighest, 5), session(kNoon - kMinute, kNoon, 7)}, StatsPeriod::all,
       totals(kMinute, 7, 2, 2, kMinute)},
      {"bytes past 64 bits are not added",
       {session(kNoon - 2 * kMinute, kNoon - kMinute, kHighest), session(kNoon - kMinute, kNoon, kHighest)},
       StatsPeriod::all, totals(kMinute, kHighest, 2, 2, kMinute)},
      {"a total past 64 bits stops at the last that fits",
       {session(0, kHighest - 1), session(kNoon - kMinute, kNoon)}, StatsPeriod::all,
       totals(kHighest - 1, 0, 2, 2, kHighest - 1)},
  };
}

TEST(StatsAggregateTest, TotalsPerPeriod) {
  for (const AggregateCase& c : aggregateCases()) {
    SCOPED_TRACE(c.name);
    // Every case is measured from kNoon local time, so "today" begins at local midnight on 10
    // March.
    const StatsAggregate got = aggregateSessions(c.sessions, c.period, at(kNoon));
    EXPECT_EQ(got.totalDuration, c.expected.totalDuration);
    EXPECT_EQ(got.totalBytes, c.expected.totalBytes);
    EXPECT_EQ(got.connections, c.expected.connections);
    EXPECT_EQ(got.disconnections, c.expected.disconnections);
    EXPECT_EQ(got.avgDuration, c.expected.avgDuration);
    EXPECT_EQ(got.topServer, c.expected.topServer);
    // isEmpty is expected to ignore duration: it is true only when there are no connections, no
    // disconnections and no bytes.
    EXPECT_EQ(got.isEmpty(), c.expected.connections == 0 && c.expected.disconnections == 0 &&
                                 c.expected.totalBytes == 0);
  }
}

TEST(StatsFormatTest, Traffic) {
  // Zero and negative counts print "0" with no decimal, while a single byte prints "0.0". The unit
  // steps at each power of 1024. 1048575 bytes still prints 1024.0 of the smaller unit, and
  // 1048576 prints 1.0 of the next. 1536 / 1024 prints 1.5.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {-5, "0"},          {0, "0"},          {1, "0.0"},          {1536, "1.5"},
      {1048575, "1024.0"}, {1048576, "1.0"}, {1073741823, "1024.0"}, {1073741824, "1.0"},
      {5368709120, "5.0"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatTraffic(bytes), text) << bytes;
}

TEST(StatsFormatTest, AverageDuration) {
  // Minutes are truncated, so 59 s prints 0. From one hour up, hours and minutes are both shown,
  // and 26 h stays in hours.
  const std::vector<std::pair<Millis, std::string>> cases = {
      {59s, "0м"}, {5min, "5м"}, {59min + 59s, "59м"}, {1h + 5min, "1ч 5м"}, {26h, "26ч 0м"}};
  for (const auto& [duration, text] : cases) EXPECT_EQ(formatAvgDuration(duration), text) << duration.count();
}

class StatsServiceTest : public ::testing::Test {
 protected:
  // Each test gets its own INI file in a temporary folder and a virtual clock starting at kNoon.
  // Through the Override, StatsService reads "now" from that clock.
  StatsServiceTest() { EnsureApplication(); }

  // A missing key reads as an empty string.
  std::string stored() { return preferences.getString(StatsService::kSessionsKey).value_or(""); }
  nlohmann::json storedJson() { return nlohmann::json::parse(stored()); }

  TempDir root;
  Preferences preferences{QString::fromStdString((root.path() / "prefs.ini").string())};
  VirtualScheduler clock{at(kNoon)};
  Scheduler::Override useClock{clock};
};

TEST_F(StatsServiceTest, RecordsSessionsInTheirStoredForm) {
  StatsService stats(preferences);
  int changes = 0;
  QObject::connect(&stats, &StatsService::changed, [&] { ++changes; });

  // The first argument of setCurrentSessionDirectionBytes lands in "d" and the second in "u". Each
  // keeps its largest value, so d = 300, u = 150 and b = 450. `changed` fires three times: for the
  // two connects and the one real disconnect. Byte updates and the second disconnect do not fire
  // it. An open session is stored with "s" only, and a missing server leaves out "sv".
  stats.recordConnect("de");
  stats.setCurrentSessionDirectionBytes(300, 100);
  stats.setCurrentSessionDirectionBytes(200, 150);  // totals never go down
  clock.advance(10min);
  stats.recordDisconnect();
  stats.recordDisconnect();  // nothing open: nothing happens
  stats.recordConnect(std::nullopt);

  EXPECT_EQ(changes, 3);
  const std::string start = std::to_string(kNoon), end = std::to_string(kNoon + 10 * kMinute);
  EXPECT_EQ(stored(), R"([{"s":)" + start + R"(,"e":)" + end + R"(,"b":450,"u":150,"d":300,"sv":"de"},{"s":)" +
                          end + "}]");
}

TEST_F(StatsServiceTest, ByteUpdatesWaitForTheNextRecord) {
  StatsService stats(preferences);
  // Bytes reported before any session are dropped. Later updates stay in memory and are written
  // only with the next record. A direction that never rose above 0 ("u") is left out.
  stats.setCurrentSessionDirectionBytes(10, 10);  // no session yet
  stats.recordConnect("de");
  stats.setCurrentSessionDirectionBytes(0, 0);
  stats.setCurrentSessionDirectionBytes(700, 0);
  EXPECT_FALSE(storedJson()[0].contains("b"));

  clock.advance(1min);
  // A connect while a session is open first closes that session at the clock's current time.
  stats.recordConnect("nl");  // closes the first at now
  const nlohmann::json sessions = storedJson();
  EXPECT_EQ(sessions[0]["e"], kNoon + kMinute);
  EXPECT_EQ(sessions[0]["b"], 700);
  EXPECT_EQ(sessions[0]["d"], 700);
  EXPECT_FALSE(sessions[0].contains("u"));
  EXPECT_FALSE(sessions[1].contains("e"));
}

TEST_F(StatsServiceTest, StoresTheNewest2000AndCountsAllInMemory) {
  nlohmann::json full = nlohmann::json::array();
  // The store is seeded with 2000 closed sessions whose starts run 0, 1000 … 1999000 ms. Recording
  // one more drops start 0 from storage. The running service still counts all 2001, while a new
  // service reading the store sees 2000.
  for (int64_t i = 0; i < 2000; ++i) full.push_back({{"s", i * 1000}, {"e", i * 1000 + 500}});
  preferences.setString(StatsService::kSessionsKey, full.dump());

  StatsService stats(preferences);
  stats.recordConnect("de");  // the 2001st
  const nlohmann::json sessions = storedJson();
  ASSERT_EQ(sessions.size(), 2000u);
  EXPECT_EQ(sessions.front()["s"], 1000);  // the oldest went
  EXPECT_EQ(sessions.back()["s"], kNoon);
  EXPECT_EQ(stats.aggregate(StatsPeriod::all).connections, 2001);
  EXPECT_EQ(StatsService(preferences).aggregate(StatsPeriod::all).connections, 2000);
}

TEST_F(StatsServiceTest, SessionLeftOpenByAnEndedProcessClosesAtItsStart) {
  // The temporary service is destroyed without a disconnect, which leaves an open session in
  // storage.
  StatsService(preferences).recordConnect("de");
  clock.advance(5min);

  // The new service reads the leftover open session as closed at its own start. It counts a
  // connect and a disconnect, but a zero span. The session stays open in storage until this
  // service writes the store: the next connect stores "e" as kNoon.
  StatsService next(preferences);
  const StatsAggregate today = next.aggregate(StatsPeriod::today);
  EXPECT_EQ(today.connections, 1);
  EXPECT_EQ(today.disconnections, 1);
  EXPECT_EQ(today.totalDuration, Millis(0));
  next.recordDisconnect();  // not this process's session: nothing to close, nothing stored
  EXPECT_FALSE(storedJson()[0].contains("e"));
  next.recordConnect("nl");
  EXPECT_EQ(storedJson()[0]["e"], kNoon);
}

TEST_F(StatsServiceTest, DamagedSessionsAreSkippedAndPrintedTheOthersKept) {
  struct Case {
    const char* stored;
    int64_t kept;
    int64_t durationMs;
    int64_t bytes;
    size_t skipped;
  };
  // Case 1 truncates fractional e and b to 2000 and 5. The non-object 7 and a string start are
  // dropped, yet only one line is printed. Two sessions of 1000 ms each remain. Case 3 drops four
  // entries whose start or bytes lie outside int64. Case 4 keeps all four sessions: spans of 1001
  // and 1000 ms, and bytes 3 + 5 = 8. The reversed session and the start-only session add no span
  // and no bytes. A store that is not a JSON array, or not JSON at all, keeps nothing and prints
  // nothing.
  const std::vector<Case> cases = {
      {R"([{"s":1000,"e":2000.7,"b":5.9},7,{"s":"x"},{"s":3000,"e":4000}])", 2, 2000, 5, 1},
      {R"([{"s":1000,"e":2000,"b":5},{"e":3000}])", 1, 1000, 5, 1},
      // Numbers past the 64-bit range are damage too.
      {R"([{"s":1e300},{"s":1000,"e":2000,"b":5},{"s":9223372036854775808},{"s":-1e19},{"s":1,"b":1e19}])", 1,
       1000, 5, 4},
      // Odd times are no damage: kept, and counted without a span where
      // they make none (an end before the start, a span past 64 bits).
      {R"([{"s":-1,"e":1000,"b":3},{"s":3000,"e":2000,"b":7},{"s":1000,"e":2000,"b":5},)"
       R"({"s":9223372036854775807}])",
       4, 2001, 8, 0},
      {R"([{"s":-9223372036854775808,"e":9223372036854775807,"b":9},{"s":1000,"e":2000,"b":5}])", 2, 1000, 5, 0},
      {R"({"s":1000})", 0, 0, 0, 0},
      {"not json", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ConsoleLines console;
    preferences.setString(StatsService::kSessionsKey, c.stored);
    StatsService stats(preferences);
    const StatsAggregate all = stats.aggregate(StatsPeriod::all);
    EXPECT_EQ(all.connections, c.kept);
    EXPECT_EQ(all.totalDuration, Millis(c.durationMs));
    EXPECT_EQ(all.totalBytes, c.bytes);
    EXPECT_EQ(ConsoleLines::startingWith("[StatsService] skipped a damaged session: ").size(), c.skipped);
    // Recording rewrites the whole store from memory, so only the kept sessions plus the new one
    // are written back.
    stats.recordConnect(std::nullopt);  // the damage goes with this store
    EXPECT_EQ(storedJson().size(), static_cast<size_t>(c.kept + 1));
  }
}

// A clock set days ahead and put right later, or stepped back during a
// session, leaves sessions that start in the future or end before they
// start: they stay stored and counted, only without a span that is none.
TEST_F(StatsServiceTest, SessionsOfAClockFaultStayStoredAndCounted) {
  const int64_t hour = 60 * kMinute;
  // Session 1 is timed for one hour with 1000 bytes. Session 2 starts 72 h in the future and is
  // timed for one hour with 5000 bytes. Session 3 ends before it starts, so it adds no span and
  // none of its 7000 bytes. That gives 2 h and 6000 bytes, with all three counted.
  const nlohmann::json sessions = {
      {{"s", kNoon - 2 * hour}, {"e", kNoon - hour}, {"b", 1000}},
      {{"s", kNoon + 72 * hour}, {"e", kNoon + 73 * hour}, {"b", 5000}},
      {{"s", kNoon - 30 * kMinute}, {"e", kNoon - 31 * kMinute}, {"b", 7000}}};
  preferences.setString(StatsService::kSessionsKey, sessions.dump());
  ConsoleLines console;

  StatsService stats(preferences);
  const StatsAggregate all = stats.aggregate(StatsPeriod::all);
  EXPECT_EQ(all.connections, 3);
  EXPECT_EQ(all.disconnections, 3);
  EXPECT_EQ(all.totalBytes, 6000);
  EXPECT_EQ(all.totalDuration, Millis(2 * hour));
  EXPECT_TRUE(ConsoleLines::startingWith("[StatsService]").empty());

  stats.recordConnect("de");
  const nlohmann::json stored = storedJson();
  ASSERT_EQ(stored.size(), 4u);
  // The earlier entries are written back unchanged, byte counts and odd times included.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(stored[i], sessions[i]) << i;
}

}  // namespace
}  // namespace qel::testing
