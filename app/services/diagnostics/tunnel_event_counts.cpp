/*
 * Counts tunnel log lines that mention server replacement, reconnects or jetsam, matching against
 * a lower-cased copy of each line.
 */
#include "app/services/diagnostics/tunnel_event_counts.h"

#include <algorithm>
#include <cctype>

namespace qel {

TunnelEventCounts TunnelEventCounts::fromLogs(const std::vector<std::string>& lines) {
  TunnelEventCounts counts;
  // Taken by value, so the lower-casing below changes a copy and never the caller's lines.
  for (std::string line : lines) {
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&line](const char* word) { return line.find(word) != std::string::npos; };
    if (has("server_replace")) ++counts.serverReplaceCount;
    // A line holding both phrases still adds only one reconnect.
    if (has("reconnect attempt") || has("reconnecting")) ++counts.reconnectCount;
    if (has("jetsam")) ++counts.jetsamCount;
  }
  return counts;
}

}  // namespace qel
