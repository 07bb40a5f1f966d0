// Inside a private namespace, where 1.1.1.1, 8.8.8.8 and 9.9.9.9 are the
// namespace's own or lead into a sink: nothing leaves the machine.
#include "engine/connectivity_probe.h"

#include <chrono>

#include <gtest/gtest.h>

#include "probes/probe_targets.h"
#include "support/hang_guard/hang_guard.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qel::testing::kHangGuard;

// A limit no answering target comes near, however loaded the machine.
ConnectivityProbeOptions Unhurried() {
  ConnectivityProbeOptions options;
  options.limit = kHangGuard;
  return options;
}

bool LastLogStartsWith(const LogBuffer& log, const std::string& text) {
  const auto lines = log.Snapshot();
  return !lines.empty() && lines.back().find(" [plugin] " + text) != std::string::npos &&
         lines.back().size() > 2 && lines.back().compare(lines.back().size() - 2, 2, "ms") == 0;
}

class ConnectivityProbeTest : public qel::testing::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(listener_.ok());
  }
  testing::Listener listener_{443};
  testing::Sink sink_;
  LogBuffer log_;
};

TEST_F(ConnectivityProbeTest, OneAnsweringTargetIsEnough) {
  ASSERT_TRUE(testing::MakeLocal("9.9.9.9"));
  ASSERT_TRUE(sink_.Swallow("1.1.1.1"));
  // 8.8.8.8 has no route at all and fails at once.
  EXPECT_TRUE(ConnectivityProbe(&log_, {}, Unhurried()));
  EXPECT_TRUE(LastLogStartsWith(log_, "connectivity probe: ok in "));
}

TEST_F(ConnectivityProbeTest, RefusalDoesNotEndProbeWhileAnotherIsPending) {
  // Port 443 of 1.1.1.1 refuses at once; 8.8.8.8 answers only later.
  ConnectivityProbeOptions options = Unhurried();
  options.targets = {{"1.1.1.1", 444}, {"8.8.8.8", 443}};
  ASSERT_TRUE(testing::MakeLocal("1.1.1.1"));
  ASSERT_TRUE(sink_.Swallow("8.8.8.8"));
  std::thread answer([&] {
    std::this_thread::sleep_for(200ms);
    // The next try of the connect now reaches the listener.
    sink_.Release("8.8.8.8");
    testing::MakeLocal("8.8.8.8");
  });
  EXPECT_TRUE(ConnectivityProbe(&log_, {}, options));
  answer.join();
}

TEST_F(ConnectivityProbeTest, AllFailingAtOnceEndsAtOnce) {
  // One that waited for the limit would take the hang guard.
  const auto started = Clock::now();
  EXPECT_FALSE(ConnectivityProbe(&log_, {}, Unhurried()));
  EXPECT_LT(Clock::now() - started, kHangGuard);
  EXPECT_TRUE(LastLogStartsWith(log_, "connectivity probe: FAILED in "));
}

TEST_F(ConnectivityProbeTest, SilentTargetsFailAtTheLimit) {
  for (const char* address : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) ASSERT_TRUE(sink_.Swallow(address));
  ConnectivityProbeOptions options;
  options.limit = 600ms;
  options.pass = 50ms;
  const auto started = Clock::now();
  EXPECT_FALSE(ConnectivityProbe(&log_, {}, options));
  const auto took = Clock::now() - started;
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, kHangGuard);
  EXPECT_TRUE(LastLogStartsWith(log_, "connectivity probe: FAILED in "));
}

TEST_F(ConnectivityProbeTest, StopEndsProbeAtOnce) {
  for (const char* address : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) ASSERT_TRUE(sink_.Swallow(address));
  // A pass as long as the hang guard: one that ended only with its pass
  // would outlast the guard.
  ConnectivityProbeOptions options;
  options.limit = 2 * kHangGuard;
  options.pass = kHangGuard;
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto started = Clock::now();
  EXPECT_FALSE(ConnectivityProbe(&log_, stop.get_token(), options));
  EXPECT_LT(Clock::now() - started, kHangGuard);
  stopper.join();
  EXPECT_TRUE(LastLogStartsWith(log_, "connectivity probe: FAILED in "));
}

}  // namespace
}  // namespace tarn
