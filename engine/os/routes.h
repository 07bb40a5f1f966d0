// IPv4 routes of the main table and the kernel's own route choice.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::os {

// Addresses in host byte order.
struct Ipv4Route {
  uint32_t destination = 0;
  uint8_t prefix_length = 0;
  uint32_t metric = 0;
  uint32_t interface_index = 0;
};

// Routes of the main table that leave through an interface, in table order;
// empty on any failure.
std::vector<Ipv4Route> ReadIpv4Routes();

// The interface of the kernel's route to `target`; nothing when there is none.
std::optional<uint32_t> BestRouteInterface(uint32_t target);

// Deletes the IPv4 and IPv6 routes of the main table that leave through
// the interface; gives how many went.
int DeleteRoutesOfInterface(uint32_t interface_index);

}  // namespace tarn::os
