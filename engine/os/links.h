// Network links as the kernel lists them. A link's index stands for both the
// adapter identity and the interface index of the socket calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::os {

struct LinkInfo {
  uint32_t index = 0;
  std::string name;
};

// In the kernel's order; empty on any failure.
std::vector<LinkInfo> ListLinks();

struct LinkCounters {
  uint64_t inbound_octets = 0;
  uint64_t outbound_octets = 0;
};

// The link's 64-bit byte counters; nothing when it cannot be read.
std::optional<LinkCounters> ReadLinkCounters(uint32_t index);

}  // namespace tarn::os
