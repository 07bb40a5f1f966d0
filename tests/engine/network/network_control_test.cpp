// Links and routes of a private namespace; TUN devices stand in for the
// network cards. Route lookups only: no packet is sent anywhere.
#include <net/if.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "engine/network_control.h"
#include "engine/os/links.h"
#include "support/netns/netns.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using qel::testing::Ip;
using qel::testing::TunDevice;

class NetworkControlTest : public qel::testing::NetnsTest {
 protected:
  // A TUN device, up, with an address on its own /24.
  void AddCard(const std::string& name, const std::string& cidr) {
    cards_.push_back(std::make_unique<TunDevice>(name));
    ASSERT_TRUE(cards_.back()->ok()) << name;
    ASSERT_TRUE(Ip("link set " + name + " up"));
    ASSERT_TRUE(Ip("addr add " + cidr + " dev " + name));
  }
  void Route(const std::string& route) { ASSERT_TRUE(Ip("route add " + route)); }

  std::vector<std::unique_ptr<TunDevice>> cards_;
};

TEST_F(NetworkControlTest, TunnelAdapterNameMatchesExactly) {
  AddCard("qel", "10.20.0.1/24");
  AddCard("QELX", "10.21.0.1/24");
  EXPECT_EQ(FindAdapterLuid("QEL"), 0u);
  AddCard("QEL", "10.22.0.1/24");
  EXPECT_EQ(FindAdapterLuid("QEL"), if_nametoindex("QEL"));
  EXPECT_NE(FindAdapterLuid("QEL"), 0u);
  EXPECT_EQ(FindAdapterLuid("qel"), if_nametoindex("qel"));
}

TEST_F(NetworkControlTest, InterfaceIndexByName) {
  AddCard("eth0", "10.1.0.2/24");
  EXPECT_EQ(FindIfIndexByName("eth0"), if_nametoindex("eth0"));
  EXPECT_EQ(FindIfIndexByName("lo"), if_nametoindex("lo"));
  EXPECT_EQ(FindIfIndexByName("eth"), 0u);
  EXPECT_EQ(FindIfIndexByName(""), 0u);
}

TEST_F(NetworkControlTest, WithoutTunnelTakesBestRouteWhateverItsKind) {
  AddCard("eth0", "10.1.0.2/24");
  Route("default dev eth0 metric 25");
  Route("198.51.100.0/24 dev lo");
  EXPECT_EQ(ResolveEgressInterface("203.0.113.5"), "eth0");
  EXPECT_EQ(ResolveEgressInterface("198.51.100.7"), "lo");
}

TEST_F(NetworkControlTest, NoRouteGivesNothing) {
  AddCard("eth0", "10.1.0.2/24");
  EXPECT_EQ(ResolveEgressInterface("203.0.113.5"), "");
}

struct TunnelCase {
  const char* name;
  std::vector<std::string> routes;
  std::string expected;
};

void PrintTo(const TunnelCase& c, std::ostream* out) { *out << c.name; }

class TunnelCarriesBestRouteTest : public NetworkControlTest,
                                   public ::testing::WithParamInterface<TunnelCase> {};

TEST_P(TunnelCarriesBestRouteTest, EgressAvoidsTunnel) {
  AddCard("eth0", "10.1.0.2/24");
  AddCard("wlan0", "10.2.0.2/24");
  AddCard("QEL", "10.255.0.2/24");
  // As a tunnel installs itself: two halves that beat any default route.
  Route("0.0.0.0/1 dev QEL");
  Route("128.0.0.0/1 dev QEL");
  for (const auto& route : GetParam().routes) Route(route);
  EXPECT_EQ(ResolveEgressInterface("203.0.113.5"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TunnelCarriesBestRouteTest,
    ::testing::Values(
        TunnelCase{"LongerPrefixBeatsLowerMetric",
                   {"default dev eth0 metric 25", "203.0.113.0/24 dev wlan0 metric 50"}, "wlan0"},
        TunnelCase{"LowerMetricBetweenDefaults",
                   {"default dev wlan0 metric 35", "default dev eth0 metric 25"}, "eth0"},
        TunnelCase{"NoRouteBesidesTunnel", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkControlTest, HostWithoutIpv4IsRoutedAsFallbackTarget) {
  AddCard("eth0", "10.1.0.2/24");
  AddCard("wlan0", "10.2.0.2/24");
  // Host routes only: a name server of this machine stays unreachable, so a
  // lookup fails at once and nothing waits for an answer.
  Route("203.0.113.5/32 dev eth0");
  Route("1.1.1.1/32 dev wlan0");
  Route("192.0.2.77/32 dev wlan0");
  EXPECT_EQ(ResolveEgressInterface("203.0.113.5"), "eth0");
  EXPECT_EQ(ResolveEgressInterface("2001:db8::1"), "wlan0");
  EXPECT_EQ(ResolveEgressInterface(""), "wlan0");
  EXPECT_EQ(ResolveEgressInterface("no-such-host.invalid", {.fallback_target = "192.0.2.77"}), "wlan0");
}

TEST_F(NetworkControlTest, NameResolvesToIpv4) {
  AddCard("eth0", "10.1.0.2/24");
  Route("1.1.1.1/32 dev eth0");
  // "localhost" is answered from the hosts file.
  EXPECT_EQ(ResolveEgressInterface("localhost"), "lo");
}

// The adapter wait wakes on these: a device that appears is announced, and
// a cancel comes before any announcement.
TEST_F(NetworkControlTest, LinkAnnouncementsWakeAWaitAsADeviceAppears) {
  os::LinkAnnouncements announcements;
  const int cancel = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(cancel, 0);
  const TunDevice device("QEL");
  ASSERT_TRUE(device.ok());
  // Long enough never to run out: the announcement is there already.
  EXPECT_EQ(announcements.Wait(1h, cancel), os::LinkAnnouncements::Wake::kAnnounced);
  ASSERT_TRUE(Ip("link set QEL up"));
  const uint64_t one = 1;
  ASSERT_EQ(write(cancel, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  EXPECT_EQ(announcements.Wait(1h, cancel), os::LinkAnnouncements::Wake::kCancelled);
  close(cancel);
}

}  // namespace
}  // namespace tarn
