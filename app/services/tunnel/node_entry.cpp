/*
 * Turns a backend connection reply into NodeEntry values and pulls each node's upstream host and
 * port out of its runtime JSON config. nodesFromConnectionReply walks "details" and calls
 * _parseUpstreamHostPort on each non-empty "vless" text. A config with no usable server still
 * yields a node, with host "" and port 0.
 */
#include "app/services/tunnel/node_entry.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qel {

std::vector<NodeEntry> nodesFromConnectionReply(const Json& reply) {
  // A reply without an object "result" is read as the body itself.
  const Json body = reply.is_object() && reply.contains("result") && reply["result"].is_object()
                        ? reply["result"]
                        : reply;
  // A missing key gives a null value, which is not an array and so throws below.
  const Json details = body.is_object() ? body.value("details", Json()) : Json();
  if (!details.is_array() || details.empty())
    throw std::runtime_error("Supervisor returned no servers");
  std::vector<NodeEntry> nodes;
  for (const Json& element : details) {
    const std::optional<std::string> config = textAt(element, "vless");
    // Elements without a non-empty "vless" text are skipped; the reply throws only when none are
    // left.
    if (!config || config->empty()) continue;
    NodeEntry entry;
    entry.config = *config;
    if (const auto upstream = _parseUpstreamHostPort(*config)) {
      entry.host = upstream->first;
      entry.port = upstream->second;
    }
    entry.nodeId = textAt(element.value("node", Json()), "node_id").value_or("");
    nodes.push_back(std::move(entry));
  }
  if (nodes.empty()) throw std::runtime_error("Supervisor response missing vless config");
  return nodes;
}

std::optional<std::pair<std::string, int>> _parseUpstreamHostPort(const std::string& config) {
  // Outbounds with these protocols lead to no upstream server and are passed over.
  static const std::array<const char*, 4> kNotProxies{"freedom", "blackhole", "dns", "loopback"};
  try {
    // Parsed with exceptions on; any parse or type error in the loop is caught below and gives no
    // result.
    const nlohmann::json root = nlohmann::json::parse(config);
    if (!root.is_object() || !root.contains("outbounds") || !root["outbounds"].is_array())
      return std::nullopt;
    for (const auto& outbound : root["outbounds"]) {
      if (!outbound.is_object()) continue;
      if (const auto protocol = outbound.find("protocol"); protocol != outbound.end()) {
        // A protocol that is not a text is a type failure of the whole config.
        const std::string name = protocol->get<std::string>();
        if (std::find(kNotProxies.begin(), kNotProxies.end(), name) != kNotProxies.end()) continue;
      }
      const auto settings = outbound.find("settings");
      if (settings == outbound.end() || !settings->is_object()) continue;
      const nlohmann::json* server = nullptr;
      for (const char* list : {"vnext", "servers"}) {
        const auto found = settings->find(list);
        if (found != settings->end() && found->is_array() && !found->empty()) {
          // The first entry of the first non-empty list is used, with "vnext" tried before
          // "servers".
          server = &found->front();
          break;
        }
      }
      if (!server || !server->is_object()) continue;
      const auto address = server->find("address");
      const auto port = server->find("port");
      if (address == server->end() || port == server->end()) continue;
      // A non-text address throws and ends the whole search, while a non-integer port only skips
      // this outbound: with {"address":"h","port":"443"} the next outbound is tried.
      const std::string host = address->get<std::string>();
      if (host.empty() || !port->is_number_integer()) continue;
      // The port is not range-checked here; backupUrl refuses ports outside 1 to 65535.
      return std::make_pair(host, port->get<int>());
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace qel
