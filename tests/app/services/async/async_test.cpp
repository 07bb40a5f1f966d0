// spawn, single flight and the two schedulers.
#include <gtest/gtest.h>

#include <QCoroTask>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/async/single_flight.h"
#include "app/services/async/spawn.h"
#include "support/event_loop/run_until.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

using testing::VirtualScheduler;
using namespace std::chrono_literals;

class AsyncTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
};

// Collects the console lines written while it lives.
class ConsoleCapture {
 public:
  // Installs its handler and keeps the previous one to restore on destruction; the shared line
  // store is emptied so each capture starts fresh.
  ConsoleCapture() : previous_(qInstallMessageHandler(&ConsoleCapture::handle)) { lines().clear(); }
  ~ConsoleCapture() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    lines().push_back(text.toStdString());
  }
  QtMessageHandler previous_;
};

TEST_F(AsyncTest, SpawnCatchesWhatEscapesAndNamesTheCaller) {
  ConsoleCapture console;
  bool resumed = false;
  spawn([](VirtualScheduler& c, bool& r) -> QCoro::Task<int> {
    co_await c.sleep(10ms);
    r = true;
    throw std::runtime_error("boom");
  }(clock, resumed), "Refresher.tick");
  // The coroutine is parked in its 10 ms sleep until the clock moves.
  EXPECT_FALSE(resumed);
  clock.advance(10ms);
  ASSERT_TRUE(resumed);
  ASSERT_FALSE(console.lines().empty());
  // spawn catches the throw and logs it under the name it was given.
  EXPECT_EQ(console.lines().back(), "[ASYNC] Refresher.tick failed: boom");
}

QCoro::Task<int> countedRun(VirtualScheduler& clock, int& runs, bool fail) {
  // Counted before the sleep, so runs tells how many runs began; the result is runs times 10, 10
  // for the first run and 20 for the second.
  ++runs;
  co_await clock.sleep(100ms);
  if (fail) throw std::runtime_error("refresh failed");
  co_return runs * 10;
}

TEST_F(AsyncTest, SingleFlightSharesOneRunAndItsOutcome) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing run" : "succeeding run");
    SingleFlight<int> flight;
    int runs = 0;
    std::vector<std::string> outcomes;
    auto caller = [&]() -> QCoro::Task<void> {
      try {
        int value = co_await flight.run([&] { return countedRun(clock, runs, fail); });
        outcomes.push_back(std::to_string(value));
      } catch (const std::runtime_error& e) {
        outcomes.push_back(e.what());
      }
    };
    auto a = caller();
    auto b = caller();
    auto c = caller();
    // The callers run up to their co_await at once, so the shared run is under way before any time
    // passes.
    EXPECT_TRUE(flight.inFlight());
    clock.advance(100ms);
    EXPECT_FALSE(flight.inFlight());
    EXPECT_EQ(runs, 1);
    const std::string expected = fail ? "refresh failed" : "10";
    EXPECT_EQ(outcomes, std::vector<std::string>(3, expected));

    // The next call after the end starts a new run.
    auto d = caller();
    clock.advance(100ms);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(outcomes.back(), fail ? "refresh failed" : "20");
  }
}

TEST_F(AsyncTest, SingleFlightOutlivedByItsRunDoesNotCrash) {
  int runs = 0;
  std::optional<int> got;
  {
    SingleFlight<int> flight;
    // What the caller uses lives in its frame: the block's closures are gone
    // by the time it resumes.
    spawn([](SingleFlight<int>& f, VirtualScheduler& c, int& r, std::optional<int>& out) -> QCoro::Task<void> {
      // c and r refer into the coroutine frame, which outlives the destroyed flight.
      out = co_await f.run([&c, &r] { return countedRun(c, r, false); });
    }(flight, clock, runs, got),
          "test");
  }
  clock.advance(100ms);
  EXPECT_EQ(got, 10);
}

TEST_F(AsyncTest, VirtualTimersRunInDueOrderAtTheirOwnTime) {
  std::vector<std::pair<std::string, int64_t>> fired;
  const auto start = clock.now();
  auto stamp = [&](std::string name) {
    fired.emplace_back(std::move(name), std::chrono::duration_cast<Millis>(clock.now() - start).count());
  };
  auto late = clock.singleShot(300ms, [&] { stamp("late"); });
  auto early = clock.singleShot(100ms, [&] { stamp("early"); });
  auto sameAsEarly = clock.singleShot(100ms, [&] { stamp("second at 100"); });
  std::unique_ptr<Timer> tick;
  int ticks = 0;
  tick = clock.periodic(120ms, [&] {
    stamp("tick");
    if (++ticks == 2) tick->stop();
  });
  auto cancelled = clock.singleShot(50ms, [&] { stamp("cancelled"); });
  cancelled->stop();

  clock.singleShot(0ms, [&] { stamp("zero"); }).reset();  // dropped at once: never runs
  clock.advance(1s);

  // Timers due at the same moment fire in creation order; the periodic one stops itself after its
  // second tick, and the stopped 50 ms timer never fires.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"early", 100}, {"second at 100", 100}, {"tick", 120}, {"tick", 240}, {"late", 300}};
  EXPECT_EQ(fired, expected);
  // advance moves time by the full second even after the last timer at 300 ms.
  EXPECT_EQ(clock.now() - start, 1s);
  EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(AsyncTest, VirtualSleepResumesOnlyWhenTimeReachesIt) {
  bool woke = false;
  // Parameters, not captures: the closure is a temporary gone before the
  // coroutine resumes.
  auto sleeper = [](VirtualScheduler& c, bool& w) -> QCoro::Task<void> {
    co_await c.sleep(3s);
    w = true;
  }(clock, woke);
  // 2999 ms falls one short of the 3 s sleep.
  clock.advance(2999ms);
  EXPECT_FALSE(woke);
  clock.advance(1ms);
  EXPECT_TRUE(woke);
}

TEST(RealScheduler, TimersFireFromTheEventLoopNeverInsideTheCall) {
  testing::EnsureApplication();
  Scheduler& real = Scheduler::current();
  int fired = 0;
  auto once = real.singleShot(0ms, [&] { ++fired; });
  EXPECT_EQ(fired, 0);
  ASSERT_TRUE(testing::RunUntil([&] { return fired == 1; }));

  std::unique_ptr<Timer> tick;
  int ticks = 0;
  tick = real.periodic(1ms, [&] {
    if (++ticks == 3) tick.reset();  // the callback may destroy its own timer
  });
  ASSERT_TRUE(testing::RunUntil([&] { return ticks == 3; }));
  // Settling after the reset shows that no fourth tick follows.
  testing::Settle();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace qel
