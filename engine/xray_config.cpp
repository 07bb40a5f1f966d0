/*
 * Parses a node's JSON config strictly, finds its first upstream server, and either appends a TUN
 * inbound with a fixed log level or binds outbounds to an interface, then writes the result back
 * as text. ParseStrict and SerialiseEngineJson frame every change. ProtocolOf, FirstElement and
 * PortOf read outbounds without throwing on unexpected types, and a malformed outbound aborts the
 * whole operation rather than being skipped.
 */
#include "engine/xray_config.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarn {
namespace {

using nlohmann::json;

// Outbounds with these protocols carry no remote server, so ExtractUpstream passes over them.
constexpr std::array<std::string_view, 4> kNonUpstreamProtocols = {"freedom", "blackhole", "dns",
                                                                   "loopback"};
// Only these stay without an interface; freedom and dns outbounds are still bound.
constexpr std::array<std::string_view, 2> kUnboundProtocols = {"blackhole", "loopback"};

template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& list, const std::string& value) {
  for (const auto item : list) {
    if (item == value) return true;
  }
  return false;
}

// Deeper than any config the runtime reads, and shallow enough for the
// recursive writer on a worker thread's stack.
constexpr int kMaxDepth = 64;

struct TooDeep {};

// Strict: no comments, nothing but white space after the value, and no
// nesting deeper than kMaxDepth.
std::optional<json> ParseStrict(const std::string& text) {
  // The parser calls this for each event with the current depth; throwing TooDeep stops the parse
  // at once, whereas returning false would only discard that value and keep parsing.
  const json::parser_callback_t limit = [](int depth, json::parse_event_t, json&) {
    if (depth > kMaxDepth) throw TooDeep{};
    return true;
  };
  try {
    // Comments are a syntax error here, and with exceptions off any syntax error, trailing text
    // included, yields a discarded value instead of throwing.
    json document = json::parse(text, limit, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (document.is_discarded()) return std::nullopt;
    return document;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

// An outbound's "protocol"; nothing when the outbound is not an object or
// its protocol is not text. A missing protocol is "".
std::optional<std::string> ProtocolOf(const json& outbound) {
  if (!outbound.is_object()) return std::nullopt;
  const auto it = outbound.find("protocol");
  // A missing protocol counts as "", which matches neither list, so such an outbound is searched
  // for a server and bound like any other.
  if (it == outbound.end()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const json* FirstElement(const json& settings, const char* name) {
  const auto it = settings.find(name);
  if (it == settings.end() || !it->is_array() || it->empty()) return nullptr;
  return &it->front();
}

// The port's low 16 bits. Fractions are cut; a number whose integer part
// does not fit 64 bits, or a value of another type, is no port at all.
std::optional<uint16_t> PortOf(const json& server) {
  const auto it = server.find("port");
  if (it == server.end()) return uint16_t{0};
  // Integers keep their low 16 bits: 65537 gives 1 and 65536 gives 0; true gives 1 and false 0.
  if (it->is_boolean()) return static_cast<uint16_t>(it->get<bool>() ? 1 : 0);
  if (it->is_number_unsigned()) return static_cast<uint16_t>(it->get<uint64_t>());
  if (it->is_number_integer()) return static_cast<uint16_t>(it->get<int64_t>());
  if (it->is_number_float()) {
    const double value = std::trunc(it->get<double>());
    // The bounds are the int64_t range, so the cast below is defined; 70000.9 truncates to 70000
    // and then to port 4464.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<uint16_t>(static_cast<int64_t>(value));
  }
  return std::nullopt;
}

json TunInbound(const std::string& adapter_name, int mtu) {
  return json{{"tag", "tun-in"},
              {"port", 0},
              {"protocol", "tun"},
              {"settings", {{"name", adapter_name}, {"MTU", mtu}}},
              {"sniffing", {{"enabled", true}, {"destOverride", json::array({"http", "tls", "quic"})}}}};
}

json& ObjectMember(json& parent, const char* name) {
  json& member = parent[name];
  // operator[] creates a missing member as null; any non-object value, null included, is replaced
  // by an empty object, discarding what was there.
  if (!member.is_object()) member = json::object();
  return member;
}

}  // namespace

bool ExtractUpstream(const json& document, std::string& host, uint16_t& port) {
  if (!document.is_object()) return false;
  const auto outbounds = document.find("outbounds");
  if (outbounds == document.end() || !outbounds->is_array()) return false;
  for (const json& outbound : *outbounds) {
    const auto protocol = ProtocolOf(outbound);
    // An outbound that is not an object, or whose protocol is not text, fails the whole search
    // instead of being skipped.
    if (!protocol) return false;
    if (Contains(kNonUpstreamProtocols, *protocol)) continue;
    const auto settings = outbound.find("settings");
    if (settings == outbound.end() || !settings->is_object()) continue;
    const json* server = FirstElement(*settings, "vnext");
    if (!server) server = FirstElement(*settings, "servers");
    if (!server) continue;
    if (!server->is_object()) return false;
    const auto address = server->find("address");
    if (address != server->end() && !address->is_string()) return false;
    const auto server_port = PortOf(*server);
    if (!server_port) return false;
    host = address == server->end() ? std::string() : address->get<std::string>();
    port = *server_port;
    // The first outbound that reaches a server decides, so a later one is never consulted; an
    // empty or missing address or a port of 0 gives false.
    return !host.empty() && port != 0;
  }
  return false;
}

RewriteResult RewriteConfig(const std::string& config, const std::string& adapter_name, int mtu) {
  RewriteResult result;
  auto document = ParseStrict(config);
  // Any failure returns a fresh RewriteResult, so ok is false and no partly written host or port
  // comes back.
  if (!document || !ExtractUpstream(*document, result.upstream_host, result.upstream_port)) {
    return RewriteResult{};
  }
  json& inbounds = (*document)["inbounds"];
  if (!inbounds.is_array()) inbounds = json::array();
  inbounds.push_back(TunInbound(adapter_name, mtu));
  (*document)["log"] = json{{"loglevel", "warning"}};
  auto text = SerialiseEngineJson(*document);
  if (!text) return RewriteResult{};
  result.config = std::move(*text);
  result.ok = true;
  return result;
}

std::string BindOutbounds(const std::string& config, const std::string& interface_name) {
  return TryBindOutbounds(config, interface_name).value_or(config);
}

std::optional<std::string> TryBindOutbounds(const std::string& config,
                                            const std::string& interface_name) {
  if (interface_name.empty()) return std::nullopt;
  auto document = ParseStrict(config);
  if (!document || !document->is_object()) return std::nullopt;
  const auto outbounds = document->find("outbounds");
  if (outbounds == document->end() || !outbounds->is_array()) return std::nullopt;
  for (json& outbound : *outbounds) {
    const auto protocol = ProtocolOf(outbound);
    if (!protocol) return std::nullopt;
    if (Contains(kUnboundProtocols, *protocol)) continue;
    // Creates streamSettings and sockopt as objects where missing or not objects, then sets
    // interface, overwriting any earlier value.
    ObjectMember(ObjectMember(outbound, "streamSettings"), "sockopt")["interface"] = interface_name;
  }
  return SerialiseEngineJson(*document);
}

std::optional<std::string> SerialiseEngineJson(const json& document) {
  try {
    // ensure_ascii false writes UTF-8 unescaped; dump throws on invalid UTF-8 under its default
    // error handler, and that becomes nothing here.
    return document.dump(2, ' ', /*ensure_ascii=*/false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tarn
