// One connection node as the connect road hands it to the tunnel monitor,
// and the node list as the backend's connection reply gives it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/api/reply_reader.h"

namespace qel {

struct NodeEntry {
  std::string config;  // the node's full runtime JSON config; never reported
  std::string host;    // "" when the config names no upstream server
  int port = 0;        // 0 when it names none
  std::string nodeId;  // "" when the backend gave none
};

// The nodes of a connection reply (its "result" when that is a map), in
// reply order: every "details" element with a non-empty "vless" text.
// Throws "Supervisor returned no servers" without a non-empty "details"
// list and "Supervisor response missing vless config" without a node.
std::vector<NodeEntry> nodesFromConnectionReply(const Json& reply);

// The upstream server of a runtime config: the first proxy outbound's
// first "vnext" or "servers" entry with a text address and an integer
// port.
std::optional<std::pair<std::string, int>> _parseUpstreamHostPort(const std::string& config);

}  // namespace qel
