// The engine's view of the machine's network: the tunnel adapter the runtime
// creates, and the physical egress interface through which the upstream
// server is reached outside the tunnel. Every lookup answers none (0 or "")
// on any failure; the caller decides what the absence means.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/os/routes.h"

namespace tarn {

constexpr char kTunnelAdapterName[] = "QEL";
// The DNS server the runtime answers lookups with inside the tunnel.
constexpr char kTunnelDnsServer[] = "1.1.1.1";
// Routed in place of an upstream host without an IPv4 address.
constexpr char kDefaultEgressTarget[] = "1.1.1.1";

// The identity of the first adapter named exactly `friendly_name`, or 0.
uint64_t FindAdapterLuid(const std::string& friendly_name);

// The interface index of the first adapter named exactly `name`, or 0; an
// empty name gives 0 without listing.
uint32_t FindIfIndexByName(const std::string& name);

struct EgressLookup {
  // Routed in place of a host that has no IPv4 address.
  std::string fallback_target = kDefaultEgressTarget;
  // The longest wait for the upstream host's name lookup; a lookup that
  // takes longer counts as failed.
  std::chrono::milliseconds name_limit{3000};
  // Ends the wait for a name lookup at once, with "".
  std::stop_token stop;
};

// The name of the interface through which `upstream_host` is reached
// outside the tunnel, or "".
std::string ResolveEgressInterface(const std::string& upstream_host, const EgressLookup& lookup = {});

// Among the routes not through `tunnel_index` that cover `target` (host
// order): the longest prefix, then the lowest metric, then the first.
std::optional<os::Ipv4Route> ChooseEgressRoute(const std::vector<os::Ipv4Route>& routes,
                                               uint32_t target, uint32_t tunnel_index);

}  // namespace tarn
