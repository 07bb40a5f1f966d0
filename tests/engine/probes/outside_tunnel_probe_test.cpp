/*
 * Checks ReachableOutsideTunnel, given a URL, an interface name and a timeout in milliseconds,
 * inside a private namespace. Being reachable means a TCP connect to the URL's host and port
 * completes, and the fixture's listener completes connects without ever accepting. The tests cover
 * an empty or unknown interface, the default port of each scheme, URLs that cannot be used, a
 * connect bound to a card without the route, and a silent host behind a sink with a positive or
 * negative timeout.
 */
#include "engine/outside_tunnel_probe.h"

#include <chrono>

#include <gtest/gtest.h>

#include "probes/probe_targets.h"
#include "support/hang_guard/hang_guard.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qel::testing::kHangGuard;
// A timeout no answering host comes near, however loaded the machine.
constexpr int kUnhurriedMs = qel::testing::kHangGuardMs;

class OutsideTunnelProbeTest : public qel::testing::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(listener_.ok());
    url_ = "http://127.0.0.1:" + std::to_string(listener_.port()) + "/";
  }
  // Port 0 lets the kernel choose; SetUp builds url_ from the port it got.
  testing::Listener listener_{0};
  std::string url_;
};

TEST_F(OutsideTunnelProbeTest, ReachesListeningHostWithoutBinding) {
  EXPECT_TRUE(ReachableOutsideTunnel(url_, "", kUnhurriedMs));
  // An unknown interface name still connects, just as an empty one does.
  EXPECT_TRUE(ReachableOutsideTunnel(url_, "no-such-card", kUnhurriedMs));
}

TEST_F(OutsideTunnelProbeTest, DefaultPortFollowsScheme) {
  testing::Listener https(443);
  ASSERT_TRUE(https.ok());
  EXPECT_TRUE(ReachableOutsideTunnel("https://127.0.0.1/generate_204", "", kUnhurriedMs));
  // With no port in the URL, http means port 80, where nothing listens.
  EXPECT_FALSE(ReachableOutsideTunnel("http://127.0.0.1/generate_204", "", kUnhurriedMs));
}

TEST_F(OutsideTunnelProbeTest, UnusableUrlsAreUnreachable) {
  for (const std::string url : {std::string(), std::string("ftp://127.0.0.1/"), std::string("127.0.0.1"),
                                "https://" + std::string(256, 'h') + "/"}) {
    // These fail without a connect to wait for, so a short timeout is enough.
    EXPECT_FALSE(ReachableOutsideTunnel(url, "", 1000)) << url;
  }
}

TEST_F(OutsideTunnelProbeTest, ConnectGoesThroughTheEgressInterface) {
  qel::testing::TunDevice card("eth0");
  ASSERT_TRUE(card.ok());
  ASSERT_TRUE(qel::testing::Ip("link set eth0 up"));
  // Bound to eth0, a connect cannot take the loopback way to the listener.
  EXPECT_FALSE(ReachableOutsideTunnel(url_, "eth0", 300));
}

TEST_F(OutsideTunnelProbeTest, SilentHostCostsTheTimeoutAndNegativeNeverBlocks) {
  testing::Sink sink;
  ASSERT_TRUE(sink.Swallow("203.0.113.9"));
  auto started = Clock::now();
  EXPECT_FALSE(ReachableOutsideTunnel("https://203.0.113.9/", "", 300));
  auto took = Clock::now() - started;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, kHangGuard);
  started = Clock::now();
  // Even a negative timeout must return, failing, within the guard.
  EXPECT_FALSE(ReachableOutsideTunnel("https://203.0.113.9/", "", -5));
  EXPECT_LT(Clock::now() - started, kHangGuard);
}

}  // namespace
}  // namespace tarn
