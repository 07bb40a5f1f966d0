/*
 * Checks ChooseEgressRoute on hand-built route lists. Each case gives the routes, written as
 * destination, prefix length, metric and interface index, and the interface index of the route it
 * expects chosen for kTarget, or none. Routes on kTunnel never count, and routes that do not cover
 * the target are ignored. Among the rest, the longest prefix wins, then the lowest metric, then
 * the earliest in the list.
 */
#include <gtest/gtest.h>

#include "engine/network_control.h"

namespace tarn {
namespace {

// Packs four octets into one 32-bit value with the first octet highest, so Ip(203, 0, 113, 5) is
// 0xCB007105.
constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

constexpr uint32_t kTunnel = 9;
constexpr uint32_t kTarget = Ip(203, 0, 113, 5);

struct ChoiceCase {
  const char* name;
  std::vector<os::Ipv4Route> routes;
  // An empty optional means the function must return no route.
  std::optional<uint32_t> interface_index;  // of the chosen route
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ChooseEgressRouteTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseEgressRouteTest, PicksLongestPrefixThenLowestMetricThenFirst) {
  const auto chosen = ChooseEgressRoute(GetParam().routes, kTarget, kTunnel);
  // Comparing has_value first and asserting stops the test before it dereferences an empty
  // expectation.
  ASSERT_EQ(chosen.has_value(), GetParam().interface_index.has_value());
  if (chosen) EXPECT_EQ(chosen->interface_index, *GetParam().interface_index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseEgressRouteTest,
    ::testing::Values(
        ChoiceCase{"LongerPrefixBeatsLowerMetric",
                   {{0, 0, 25, 2}, {Ip(203, 0, 113, 0), 24, 50, 3}}, 3},
        ChoiceCase{"LowerMetricAmongEqualPrefixes", {{0, 0, 35, 3}, {0, 0, 25, 2}}, 2},
        ChoiceCase{"FirstAmongEqualRoutes", {{0, 0, 25, 4}, {0, 0, 25, 2}}, 4},
        ChoiceCase{"TunnelRoutesNeverCount",
                   {{Ip(203, 0, 113, 5), 32, 0, kTunnel}, {0, 1, 0, kTunnel}, {0, 0, 100, 2}}, 2},
        ChoiceCase{"NonCoveringRoutesIgnored",
                   {{Ip(203, 0, 112, 0), 24, 1, 3}, {Ip(10, 0, 0, 0), 8, 1, 4}}, std::nullopt},
        ChoiceCase{"PrefixComparedBitByBit",
                   {{Ip(203, 0, 113, 4), 31, 5, 3}, {Ip(203, 0, 113, 6), 31, 1, 4}}, 3},
        ChoiceCase{"HostRouteCovers", {{0, 0, 1, 2}, {kTarget, 32, 99, 5}}, 5},
        ChoiceCase{"OnlyTunnel", {{0, 0, 0, kTunnel}}, std::nullopt},
        ChoiceCase{"NoRoutes", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarn
