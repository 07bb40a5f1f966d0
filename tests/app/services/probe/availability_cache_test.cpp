// The availability cache: its exact stored text, values damaged or written
// by someone else, and the six-hour freshness in virtual time.
#include <gtest/gtest.h>

#include "app/services/debug_log/debug_log_service.h"
#include "app/services/probe/availability_cache.h"
#include "app/services/storage/preferences.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

const ProbeTarget& known(const std::string& id) {
  for (const ProbeTarget& t : probeTargets())
    if (t.id == id) return t;
  throw std::out_of_range(id);
}

class AvailabilityCacheTest : public ::testing::Test {
 protected:
  AvailabilityCacheTest() { EnsureApplication(); }

  std::optional<std::string> stored() { return preferences.getString(AvailabilityCache::kKey); }
  void store(const std::string& text) { preferences.setString(AvailabilityCache::kKey, text); }
  std::vector<std::string> probeLines() {
    Settle();
    std::vector<std::string> lines;
    for (const DebugLogEntry& entry : Await(journal.getLogs()))
      if (entry.method == "PROBE") lines.push_back(entry.url);
    return lines;
  }

  TempDir root;
  Preferences preferences{QString::fromStdString((root.path() / "prefs.ini").string())};
  DebugLogService journal{QString::fromStdString((root.path() / "debug_logs.jsonl").string())};
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  AvailabilityCache cache{preferences, probeTargets(), &journal};
  const std::string now = std::to_string(nowMsSinceEpoch());
};

TEST_F(AvailabilityCacheTest, WritesCompactTextWithLatencyOnlyWhenKnown) {
  cache.write({{known("twitch"), ProbeStatus::ok, 120}, {known("youtube"), ProbeStatus::unreachable, std::nullopt}});
  EXPECT_EQ(stored(), R"({"ts":)" + now + R"(,"r":[{"id":"twitch","ok":true,"p":120},{"id":"youtube","ok":false}]})");

  const auto entry = cache.read();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->timestampMs, nowMsSinceEpoch());
  ASSERT_EQ(entry->results.size(), 2u);
  EXPECT_EQ(entry->results[0].target.name, "Twitch");
  EXPECT_EQ(entry->results[0].latencyMs, 120);
  EXPECT_EQ(entry->results[1].status, ProbeStatus::unreachable);
  EXPECT_FALSE(entry->results[1].latencyMs);

  cache.clear();
  EXPECT_FALSE(stored());
  EXPECT_FALSE(cache.read());
}

TEST_F(AvailabilityCacheTest, ReadsWhatItCanOfForeignValues) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;  // empty: reads as none
    std::optional<int64_t> firstLatency = std::nullopt;
  };
  const std::string ts = R"({"ts":)" + now + ",";
  const std::vector<Case> cases = {
      {"unknown id skipped", ts + R"("r":[{"id":"gopher","ok":true},{"id":"steam","ok":true,"p":40}]})", {"steam"}, 40},
      {"fractional numbers", R"({"ts":)" + now + R"(.6,"r":[{"id":"epic","ok":true,"p":12.7}]})", {"epic"}, 12},
      {"null latency", ts + R"("r":[{"id":"xbox","ok":true,"p":null}]})", {"xbox"}},
      {"ok as text", ts + R"("r":[{"id":"steam","ok":"true"}]})", {}},
      {"latency as text", ts + R"("r":[{"id":"steam","ok":true,"p":"5"}]})", {}},
      {"element without id", ts + R"("r":[{"id":"steam","ok":true},{"ok":true}]})", {}},
      {"only unknown ids", ts + R"("r":[{"id":"gopher","ok":true}]})", {}},
      {"empty list", ts + R"("r":[]})", {}},
      {"r not a list", ts + R"("r":{}})", {}},
      {"ts as text", R"({"ts":"1","r":[{"id":"steam","ok":true}]})", {}},
      {"a list", R"([{"id":"steam","ok":true}])", {}},
      {"not JSON", "{", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.text);
    const auto entry = cache.read();
    if (c.ids.empty()) {
      EXPECT_FALSE(entry);
      continue;
    }
    ASSERT_TRUE(entry);
    std::vector<std::string> ids;
    for (const ProbeResult& r : entry->results) ids.push_back(r.target.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(entry->results[0].latencyMs, c.firstLatency);
  }
}

TEST_F(AvailabilityCacheTest, FreshForSixHoursLoggingItsAgeWhenServed) {
  cache.write({{known("roblox"), ProbeStatus::ok, 80}});
  clock.advance(5h + 59min);
  auto entry = cache.read();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isFresh());
  EXPECT_EQ(entry->age(), Millis(5h + 59min));
  EXPECT_EQ(probeLines(), std::vector<std::string>{"servedFromCache ageMin=359"});

  clock.advance(1min);
  entry = cache.read();
  ASSERT_TRUE(entry);  // stale entries are still answered
  EXPECT_FALSE(entry->isFresh());
  EXPECT_EQ(probeLines().size(), 1u);

  clock.setNow(clock.now() - 7h);  // the entry is now stamped in the future
  EXPECT_TRUE(cache.read()->isFresh());
}

TEST_F(AvailabilityCacheTest, AStampThatIsNoTimeIsStale) {
  const int64_t at = nowMsSinceEpoch();
  const int64_t day = Millis(24h).count();
  struct Case {
    const char* name;
    std::string ts;
    bool fresh;
  };
  const std::vector<Case> cases = {
      {"written now", std::to_string(at), true},
      {"5 h 59 min ago", std::to_string(at - Millis(5h + 59min).count()), true},
      {"6 h ago", std::to_string(at - Millis(6h).count()), false},
      {"a day ahead", std::to_string(at + day), true},
      {"a day and 1 ms ahead", std::to_string(at + day + 1), false},
      {"negative", "-1", false},
      {"the epoch", "0", false},
      {"-2^63", "-9223372036854775808", false},
      {"2^63 - 1", "9223372036854775807", false},
      {"2^63", "9223372036854775808", false},
      {"-2^63 as a fraction", "-9223372036854775808.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(R"({"ts":)" + c.ts + R"(,"r":[{"id":"steam","ok":true,"p":40}]})");
    const auto entry = cache.read();
    EXPECT_EQ(entry && entry->isFresh(), c.fresh);
    if (entry && !c.fresh && c.ts.front() == '-') EXPECT_EQ(entry->age(), Millis::max());
  }
}

}  // namespace
}  // namespace qel::testing
