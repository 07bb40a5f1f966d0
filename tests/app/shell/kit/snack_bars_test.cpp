/*
 * Tests the shared SnackBars queue on a virtual clock: notices are queued by show, showBrief or
 * show with a length, one is visible at a time, and the next appears when the current one's time
 * runs out. currentChanged fires only when what is on screen changes, and clear empties the queue.
 * The fixture installs the virtual clock for each test and clears the singleton afterwards, so
 * notices never carry over from one test to the next.
 */
#include "app/shell/kit/snack_bars.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/event_loop/run_until.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

class SnackBarsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication(); }
  void TearDown() override { bars().clear(); }
  static SnackBars& bars() { return SnackBars::instance(); }

  testing::VirtualScheduler clock_;
  Scheduler::Override use_{clock_};
};

TEST_F(SnackBarsTest, EachNoticeForItsTimeThenTheNext) {
  bars().show("Почта привязана");
  bars().showBrief("Скопировано в буфер обмена");
  bars().show("Telegram привязан", 2000);
  struct Step {
    std::chrono::milliseconds after;
    const char* shown;  // nullptr: none
  };
  // The steps add up: the first notice still shows at 3999 ms and is replaced at 4000, so show
  // without a length holds 4000 ms. The brief notice holds 1000 ms, and the third holds its given
  // 2000.
  const Step steps[] = {
      {0ms, "Почта привязана"},
      {3999ms, "Почта привязана"},
      {1ms, "Скопировано в буфер обмена"},
      {999ms, "Скопировано в буфер обмена"},
      {1ms, "Telegram привязан"},
      {1999ms, "Telegram привязан"},
      {1ms, nullptr},
      {10s, nullptr},
  };
  for (const Step& step : steps) {
    clock_.advance(step.after);
    EXPECT_EQ(bars().shown(), step.shown != nullptr);
    EXPECT_EQ(bars().text(), step.shown ? QString(step.shown) : QString());
  }
}

TEST_F(SnackBarsTest, ChangesAreSignalledAndClearDropsTheQueue) {
  int changes = 0;
  QObject watcher;  // ends the connection with the test
  QObject::connect(&bars(), &SnackBars::currentChanged, &watcher, [&changes] { ++changes; });
  bars().show("a");
  bars().show("b");  // waits: nothing changes on screen
  EXPECT_EQ(changes, 1);
  bars().clear();
  // clear counts as one change, because the visible notice goes away.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(bars().shown());
  clock_.advance(10s);
  EXPECT_FALSE(bars().shown());
  // The queued "b" never appears after clear, even 10 s later.
  EXPECT_EQ(changes, 2);
  // A cleared host starts afresh.
  bars().show("c");
  // After 3 s, "c" is still shown, since that is within the default 4000 ms.
  clock_.advance(3s);
  EXPECT_EQ(bars().text(), "c");
}

}  // namespace
}  // namespace qel
