// Whether a URL's host answers a TCP connect made around the tunnel, through
// the physical egress interface: tells a dead tunnel from a dead network.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

constexpr int32_t kOutsideTunnelDefaultTimeoutMs = 3000;

// An empty egress name connects without binding (the default route). A
// negative timeout counts as 0.
bool ReachableOutsideTunnel(const std::string& url, const std::string& egress_name,
                            int32_t timeout_ms);

}  // namespace tarn
