// How often the tunnel's log mentions replacements, reconnects and memory
// kills.
#pragma once

#include <string>
#include <vector>

namespace qel {

struct TunnelEventCounts {
  int serverReplaceCount = 0;
  int reconnectCount = 0;
  int jetsamCount = 0;

  bool operator==(const TunnelEventCounts&) const = default;

  // Each line adds at most one to each counter, ignoring letter case.
  static TunnelEventCounts fromLogs(const std::vector<std::string>& lines);
};

}  // namespace qel
