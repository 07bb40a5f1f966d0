#include "app/shell/kit/tap_burst.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/event_loop/run_until.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

class TapBurstTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }

  // Taps at the given moments (ms from the first); answers the moments at
  // which a burst fired.
  std::vector<int> tapAt(int taps, Millis window, const std::vector<int>& atMs) {
    std::vector<int> fired;
    int now = 0;
    TapBurst burst(taps, window, [&] { fired.push_back(now); });
    for (int at : atMs) {
      clock_.advance(Millis(at - now));
      now = at;
      burst.tap();
    }
    return fired;
  }

  testing::VirtualScheduler clock_;
  Scheduler::Override use_{clock_};
};

TEST_F(TapBurstTest, FiresOnTheLastOfTapsEachWithinTheWindow) {
  struct Case {
    int taps;
    int windowMs;
    std::vector<int> atMs;
    std::vector<int> fired;
  };
  const Case cases[] = {
      // The version line: three taps, each less than 800 ms after the last.
      {3, 800, {0, 500, 1000}, {1000}},
      {3, 800, {0, 500, 1400}, {}},
      {3, 800, {0, 500, 1400, 1900, 2600}, {2600}},
      {3, 800, {0, 799, 1598}, {1598}},
      {3, 800, {0, 800, 1600}, {}},
      // The config page: a 600 ms window.
      {3, 600, {0, 400, 800}, {800}},
      {3, 600, {0, 400, 1000, 1400}, {}},
      {3, 600, {0, 400, 1000, 1400, 1800}, {1800}},
      // A burst starts the count anew: six quick taps fire twice.
      {3, 800, {0, 100, 200, 300, 400, 500}, {200, 500}},
      {1, 800, {0, 5000}, {0, 5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.atMs));
    EXPECT_EQ(tapAt(c.taps, Millis(c.windowMs), c.atMs), c.fired);
  }
}

TEST_F(TapBurstTest, GoingAwayStopsItsPendingReset) {
  std::optional<TapBurst> burst(std::in_place, 3, 800ms, [] {});
  burst->tap();
  EXPECT_EQ(clock_.pending(), 1u);
  burst.reset();
  EXPECT_EQ(clock_.pending(), 0u);
  clock_.advance(1s);
}

}  // namespace
}  // namespace qel
