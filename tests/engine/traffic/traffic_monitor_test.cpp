/*
 * Tests traffic sampling: FormatDuration's elapsed-time text, and CounterDeltas turning successive
 * link counter reads into speeds and totals. It also tests TrafficMonitor, which from Start on
 * calls a counter reader for an adapter once per period. Each sample's duration, upload and
 * download speeds, totals and state go to a callback until Stop. The monitor tests swap in a
 * scripted reader and collect the callbacks in a Recorder, because they arrive while the test
 * thread waits. SetState changes the state that later samples carry, and calling Start again
 * begins a new adapter from a fresh read.
 */
#include "engine/traffic_monitor.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "support/hang_guard/hang_guard.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using Read = std::optional<os::LinkCounters>;

struct DurationCase {
  std::chrono::nanoseconds elapsed;
  const char* text;
};

TEST(FormatDurationTest, PrintsUnwrappedHoursMinutesSeconds) {
  // Counts whole seconds and drops the rest: 999'999'999ns is still zero, and 3'725'900ms is 1 h 2
  // min 5.9 s, printed as 01:02:05. 360'000s prints 100 hours with no wrap, and a negative span
  // prints zeros.
  const DurationCase cases[] = {
      {0ns, "00:00:00"},
      {999'999'999ns, "00:00:00"},
      {3'725'900ms, "01:02:05"},
      {360'000s, "100:00:00"},
      {59min + 59s, "00:59:59"},
      {-5s, "00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.elapsed), c.text) << c.elapsed.count();
}

struct DeltaCase {
  const char* name;
  std::vector<Read> reads;  // inbound, outbound
  std::vector<CounterDeltas::Sample> samples;
};

void PrintTo(const DeltaCase& c, std::ostream* out) { *out << c.name; }

class CounterDeltasTest : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(CounterDeltasTest, GivesSpeedsAndTotals) {
  CounterDeltas deltas;
  const auto& c = GetParam();
  ASSERT_EQ(c.reads.size(), c.samples.size());
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const auto sample = deltas.Next(c.reads[i]);
    EXPECT_EQ(sample.upload, c.samples[i].upload) << "sample " << i;
    EXPECT_EQ(sample.download, c.samples[i].download) << "sample " << i;
    EXPECT_EQ(sample.upload_total, c.samples[i].upload_total) << "sample " << i;
    EXPECT_EQ(sample.download_total, c.samples[i].download_total) << "sample " << i;
  }
}

// Reads are {inbound, outbound}, and samples are upload, download, then the upload and download
// totals, which equal the read's own counters. In FailedReadIsZeroAndNextSpansBoth the third
// sample's upload is 250 - 100 = 150 and its download 400 - 100 = 300, both measured from the last
// good read. A counter that falls, as 5000 to 4000, gives a download of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CounterDeltasTest,
    ::testing::Values(
        DeltaCase{"FirstReadHasNoSpeed", {os::LinkCounters{700, 300}}, {{0, 0, 300, 700}}},
        DeltaCase{"UploadIsOutboundDifference",
                  {os::LinkCounters{0, 1000}, os::LinkCounters{0, 1500}},
                  {{0, 0, 1000, 0}, {500, 0, 1500, 0}}},
        DeltaCase{"CounterGoingBackwardsCountsZero",
                  {os::LinkCounters{5000, 10}, os::LinkCounters{4000, 20}, os::LinkCounters{4600, 20}},
                  {{0, 0, 10, 5000}, {10, 0, 20, 4000}, {0, 600, 20, 4600}}},
        DeltaCase{"FailedReadIsZeroAndNextSpansBoth",
                  {os::LinkCounters{100, 100}, std::nullopt, os::LinkCounters{400, 250}},
                  {{0, 0, 100, 100}, {0, 0, 0, 0}, {150, 300, 250, 400}}},
        DeltaCase{"FailedFirstReadLeavesNoPrevious",
                  {std::nullopt, os::LinkCounters{9, 9}}, {{0, 0, 0, 0}, {0, 0, 9, 9}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Recorded {
  std::string duration;
  uint64_t upload, download, upload_total, download_total;
  std::string state;
};

// Collects samples and lets the test wait for a number of them.
class Recorder {
 public:
  StatusCallback Callback() {
    return [this](const std::string& duration, uint64_t up, uint64_t down, uint64_t up_total,
                  uint64_t down_total, const std::string& state) {
      std::lock_guard<std::mutex> lock(mutex_);
      samples_.push_back({duration, up, down, up_total, down_total, state});
      changed_.notify_all();
    };
  }
  std::vector<Recorded> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns whatever has arrived when the hang guard runs out, so callers check the size
    // themselves.
    changed_.wait_for(lock, qel::testing::kHangGuard, [&] { return samples_.size() >= count; });
    return samples_;
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Recorded> samples_;
};

// Replays reads, then repeats the last one; remembers the adapter asked for.
TrafficMonitor::CounterReader Script(std::vector<Read> reads, std::atomic<uint64_t>& asked) {
  // The index lives behind a shared pointer because the lambda's call operator is const and every
  // copy of the function must share one position.
  auto next = std::make_shared<std::size_t>(0);
  return [reads = std::move(reads), next, &asked](uint64_t adapter) {
    asked = adapter;
    // Past the end of the script the last read repeats; reads must hold at least one entry.
    const std::size_t i = std::min(*next, reads.size() - 1);
    ++*next;
    return reads[i];
  };
}

TEST(TrafficMonitorTest, SamplesCarryCountersAndState) {
  std::atomic<uint64_t> asked{0};
  // Inbound falls from 5000 to 4000 while outbound rises by 500, so sample 1 shows an upload of
  // 500 and a download of 0; sample 2 repeats the last read and shows 0.
  TrafficMonitor monitor(Script({os::LinkCounters{5000, 1000}, os::LinkCounters{4000, 1500}}, asked), 5ms);
  monitor.SetState("CONNECTED");
  Recorder recorder;
  monitor.Start(42, recorder.Callback());
  const auto samples = recorder.WaitFor(3);
  monitor.Stop();
  ASSERT_GE(samples.size(), 3u);
  EXPECT_EQ(asked.load(), 42u);
  EXPECT_EQ(samples[0].duration, "00:00:00");
  EXPECT_EQ(samples[0].upload, 0u);
  EXPECT_EQ(samples[0].download, 0u);
  EXPECT_EQ(samples[0].upload_total, 1000u);
  EXPECT_EQ(samples[0].download_total, 5000u);
  EXPECT_EQ(samples[1].upload, 500u);
  EXPECT_EQ(samples[1].download, 0u);
  EXPECT_EQ(samples[2].upload, 0u);
  for (const auto& sample : samples) EXPECT_EQ(sample.state, "CONNECTED");
}

TEST(TrafficMonitorTest, StateChangeReachesNextSample) {
  std::atomic<uint64_t> asked{0};
  TrafficMonitor monitor(Script({os::LinkCounters{1, 1}}, asked), 5ms);
  monitor.SetState("CONNECTED");
  Recorder recorder;
  monitor.Start(1, recorder.Callback());
  const auto before = recorder.WaitFor(1).size();
  monitor.SetState("DISCONNECTED");
  // Two more samples, so at least one was taken wholly after the change.
  const auto samples = recorder.WaitFor(before + 2);
  monitor.Stop();
  EXPECT_EQ(samples.front().state, "CONNECTED");
  EXPECT_EQ(samples.back().state, "DISCONNECTED");
}

TEST(TrafficMonitorTest, StopDuringWaitReturnsPromptlyAndEndsSamples) {
  std::atomic<uint64_t> asked{0};
  // Samples further apart than the hang guard: a first one that waited for
  // the period, or a stop that did, would outlast it.
  TrafficMonitor monitor(Script({os::LinkCounters{1, 1}}, asked), 2 * qel::testing::kHangGuard);
  Recorder recorder;
  monitor.Start(1, recorder.Callback());
  // The first sample comes at once, not after the period.
  ASSERT_EQ(recorder.WaitFor(1).size(), 1u);
  const auto before_stop = std::chrono::steady_clock::now();
  monitor.Stop();
  // Stop must wake the monitor from its wait rather than sleep out the period.
  EXPECT_LT(std::chrono::steady_clock::now() - before_stop, qel::testing::kHangGuard);
  const auto count = recorder.size();
  std::this_thread::sleep_for(20ms);
  // No sample arrives after Stop returns.
  EXPECT_EQ(recorder.size(), count);
  // State was never set here, so the first sample carries DISCONNECTED, the state a monitor has
  // before any SetState.
  EXPECT_EQ(recorder.WaitFor(0).front().state, "DISCONNECTED");
}

TEST(TrafficMonitorTest, RestartSamplesNewAdapterFromAFreshRead) {
  std::atomic<uint64_t> asked{0};
  TrafficMonitor monitor(Script({os::LinkCounters{10, 10}, os::LinkCounters{20, 20}}, asked), 5ms);
  Recorder first;
  monitor.Start(1, first.Callback());
  // Waiting for two samples uses up both scripted reads, so the second Start gets the repeated
  // {20, 20}.
  first.WaitFor(2);
  Recorder second;
  monitor.Start(2, second.Callback());
  const auto samples = second.WaitFor(1);
  monitor.Stop();
  EXPECT_EQ(asked.load(), 2u);
  // The first sample after a restart has no speed, like any first read, and its total is the
  // read's 20.
  EXPECT_EQ(samples.front().upload, 0u);
  EXPECT_EQ(samples.front().upload_total, 20u);
}

}  // namespace
}  // namespace tarn
