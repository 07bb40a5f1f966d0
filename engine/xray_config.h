// Rewriting of a node's Xray JSON config before the runtime carries all
// traffic: a TUN inbound, a fixed log level, and outbounds bound to the
// physical egress interface so that the runtime's own connections do not
// loop back into the tunnel. Output: two-space indent, object members in
// byte order of their names, UTF-8 unescaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tarn {

// The engine's JSON text: two-space indent, members in byte order of their
// names, UTF-8 unescaped. Nothing when a text in it is not UTF-8.
std::optional<std::string> SerialiseEngineJson(const nlohmann::json& document);

struct RewriteResult {
  std::string config;
  std::string upstream_host;
  uint16_t upstream_port = 0;
  bool ok = false;
};

// Not ok when the text is not strict JSON or has no usable upstream server.
RewriteResult RewriteConfig(const std::string& config, const std::string& adapter_name, int mtu);

// The first outbound with a server decides: true when its host is not empty
// and its port (low 16 bits) is not 0.
bool ExtractUpstream(const nlohmann::json& document, std::string& host, uint16_t& port);

// Sets "streamSettings"."sockopt"."interface" on every outbound that can
// send traffic. Any failure gives back the input itself.
std::string BindOutbounds(const std::string& config, const std::string& interface_name);
// The same, but nothing when the config could not be bound (or the name is
// empty), so that the caller can say so.
std::optional<std::string> TryBindOutbounds(const std::string& config,
                                            const std::string& interface_name);

}  // namespace tarn
