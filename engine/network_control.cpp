/*
 * Finds the named network link through which traffic to an upstream host leaves the machine,
 * avoiding the tunnel. The host becomes an IPv4 target as a literal, through a bounded lookup on a
 * detached thread, or from the fallback, with 0 when none works. The system's best route for that
 * target is used unless it runs over the tunnel link; then the covering route with the longest
 * prefix and lowest metric on any other link is chosen. Links are matched by name through
 * os::ListLinks, and their index serves as the adapter id.
 */
#include "engine/network_control.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

#include "engine/engine_thread.h"

#include "engine/os/links.h"

namespace tarn {
namespace {

std::optional<uint32_t> ParseIpv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  // Host byte order, so the masks in Covers work on the numeric value.
  return ntohl(address.s_addr);
}

std::optional<uint32_t> BlockingLookUpIpv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || !answer) return std::nullopt;
  // Frees the answer list on every return path.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(answer, &freeaddrinfo);
  for (const addrinfo* entry = answer; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr) {
      // The first IPv4 entry wins.
      return ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    }
  }
  return std::nullopt;
}

// The system's resolver cannot be interrupted: it runs on a thread of its
// own, which is left to finish by itself when the wait ends first.
std::optional<uint32_t> LookUpIpv4(const std::string& host, const EgressLookup& lookup) {
  struct Answer {
    std::mutex lock;
    std::condition_variable_any done;
    bool finished = false;
    std::optional<uint32_t> address;
  };
  // Shared ownership lets the detached thread store its answer after the caller has given up
  // waiting.
  auto answer = std::make_shared<Answer>();
  try {
    StartEngineThread([answer, host] {
      const auto address = BlockingLookUpIpv4(host);
      {
        std::lock_guard<std::mutex> lock(answer->lock);
        answer->address = address;
        answer->finished = true;
      }
      answer->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no lookup, and EgressTarget falls back.
    return std::nullopt;
  }
  std::unique_lock<std::mutex> held(answer->lock);
  // Ends when the lookup finishes, when stop is requested, or after name_limit; in the last two
  // cases address is still empty.
  answer->done.wait_for(held, lookup.stop, lookup.name_limit, [&] { return answer->finished; });
  return answer->address;
}

bool IsIpv6Literal(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

uint32_t EgressTarget(const std::string& host, const EgressLookup& lookup) {
  if (auto literal = ParseIpv4(host)) return *literal;
  // An IPv6 literal has no IPv4 address: no need to ask a name server.
  if (!host.empty() && !IsIpv6Literal(host)) {
    if (auto resolved = LookUpIpv4(host, lookup)) return *resolved;
  }
  // An empty host, an IPv6 literal and a failed lookup all end here; a fallback that is not IPv4
  // gives 0.
  return ParseIpv4(lookup.fallback_target).value_or(0);
}

bool Covers(const os::Ipv4Route& route, uint32_t target) {
  if (route.prefix_length == 0) return true;
  if (route.prefix_length > 32) return false;
  // Prefix 24 gives ~(0xFFFFFFFF >> 24) = 0xFFFFFF00; 32 is handled apart because shifting a
  // 32-bit value by 32 is undefined.
  const uint32_t mask = route.prefix_length == 32 ? ~0u : ~(~0u >> route.prefix_length);
  return (route.destination & mask) == (target & mask);
}

std::string LinkName(uint32_t index) {
  for (const auto& link : os::ListLinks()) {
    if (link.index == index) return link.name;
  }
  return {};
}

}  // namespace

uint64_t FindAdapterLuid(const std::string& friendly_name) {
  for (const auto& link : os::ListLinks()) {
    if (link.name == friendly_name) return link.index;
  }
  return 0;
}

uint32_t FindIfIndexByName(const std::string& name) {
  if (name.empty()) return 0;
  // An empty name gives 0 without scanning the links.
  return static_cast<uint32_t>(FindAdapterLuid(name));
}

std::optional<os::Ipv4Route> ChooseEgressRoute(const std::vector<os::Ipv4Route>& routes,
                                               uint32_t target, uint32_t tunnel_index) {
  const os::Ipv4Route* best = nullptr;
  for (const auto& route : routes) {
    if (route.interface_index == tunnel_index || !Covers(route, target)) continue;
    // A longer prefix wins, and on equal prefixes the lower metric; on a full tie the earlier
    // route stays.
    if (!best || route.prefix_length > best->prefix_length ||
        (route.prefix_length == best->prefix_length && route.metric < best->metric)) {
      best = &route;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string ResolveEgressInterface(const std::string& upstream_host, const EgressLookup& lookup) {
  const uint32_t target = EgressTarget(upstream_host, lookup);
  // A stop during the lookup yields no interface.
  if (lookup.stop.stop_requested()) return {};
  auto interface_index = os::BestRouteInterface(target);
  if (!interface_index) return {};
  // 0 means no link carries the tunnel's name.
  const uint64_t tunnel = FindAdapterLuid(kTunnelAdapterName);
  // A tunnel that is up (or was left over) carries the best route itself:
  // the way out is the best route that avoids it.
  if (tunnel != 0 && *interface_index == tunnel) {
    const auto chosen = ChooseEgressRoute(os::ReadIpv4Routes(), target, static_cast<uint32_t>(tunnel));
    // No route off the tunnel covers the target, so there is no way out.
    if (!chosen) return {};
    interface_index = chosen->interface_index;
  }
  return LinkName(*interface_index);
}

}  // namespace tarn
