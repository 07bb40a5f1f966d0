// The code boxes' model and the resend wait, in virtual time.
#include <gtest/gtest.h>

#include <chrono>

#include "app/auth/code_entry/code_entry.h"
#include "app/auth/code_entry/resend_countdown.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Each case starts from a fresh entry, so no earlier edit carries over. Separators, letters and
// the full-width digits in "９1２" are all dropped, so that case keeps only "1". Anything past six
// digits is cut off. complete() is checked to be true exactly when six digits remain.
TEST(CodeEntry, KeepsTheFirstSixDigitsOfWhatIsTyped) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"1", "1"},           {"12-34 56 78", "123456"}, {"abc", ""},         {"９1２", "1"},
      {"1234567", "123456"}, {" 0 0 0 0 0 1 ", "000001"}, {"", ""},
  };
  for (const auto& c : cases) {
    CodeEntry entry;
    entry.edit(QString::fromUtf8(c.typed));
    EXPECT_EQ(entry.text(), QString::fromUtf8(c.kept)) << c.typed;
    EXPECT_EQ(entry.complete(), entry.text().size() == 6) << c.typed;
  }
}

// The active box is the index just past the last kept digit until all six boxes are full. From
// then on it stays on the last box, index 5, instead of moving to 6.
TEST(CodeEntry, TheActiveBoxFollowsTheTextAndStopsAtTheLast) {
  CodeEntry entry;
  EXPECT_EQ(entry.activeBox(), 0);
  entry.edit("12");
  EXPECT_EQ(entry.activeBox(), 2);
  entry.edit("123456");
  EXPECT_EQ(entry.activeBox(), 5);
}

// Cleaning "12x" gives back the unchanged "12", yet both signals still fire a second time, so a
// field showing "12x" gets the cleaned text. clear() empties the text without counting as a user
// edit.
TEST(CodeEntry, EveryUserChangeIsAnnouncedEvenWhenCleaningLeavesTheTextAsItWas) {
  CodeEntry entry;
  int edited = 0, changed = 0;
  QObject::connect(&entry, &CodeEntry::edited, [&] { ++edited; });
  QObject::connect(&entry, &CodeEntry::textChanged, [&] { ++changed; });
  entry.edit("12");
  entry.edit("12x");  // the field shows "12x" until it hears the cleaned text
  EXPECT_EQ(edited, 2);
  EXPECT_EQ(changed, 2);
  entry.clear();
  EXPECT_EQ(edited, 2);
  EXPECT_EQ(entry.text(), "");
}

TEST(ResendCountdown, FormatsMinutesAndPaddedSeconds) {
  EXPECT_EQ(ResendCountdown::format(60), "1:00");
  EXPECT_EQ(ResendCountdown::format(59), "0:59");
  EXPECT_EQ(ResendCountdown::format(5), "0:05");
  EXPECT_EQ(ResendCountdown::format(0), "0:00");
}

// The wait runs on the overridden virtual clock. It starts at 60, reads 1 after 59 s and 0 after
// exactly 60 s, and is no longer running one second later. A new start() then restarts from a full
// 60.
TEST(ResendCountdown, CountsDownOnceASecondAndStopsAtZero) {
  testing::VirtualScheduler clock;
  Scheduler::Override use(clock);
  ResendCountdown countdown;
  countdown.start();
  EXPECT_EQ(countdown.secondsLeft(), 60);
  clock.advance(59s);
  EXPECT_EQ(countdown.secondsLeft(), 1);
  clock.advance(1s);
  EXPECT_EQ(countdown.secondsLeft(), 0);
  clock.advance(1s);
  EXPECT_FALSE(countdown.running());
  countdown.start();
  EXPECT_EQ(countdown.secondsLeft(), 60);
  clock.advance(10s);
  EXPECT_EQ(countdown.secondsLeft(), 50);
}

}  // namespace
}  // namespace qel
