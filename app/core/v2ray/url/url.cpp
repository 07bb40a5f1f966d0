/*
 * Builds a V2Ray JSON configuration from a share link. The constructor sets up the fixed parts: a
 * SOCKS inbound, log, DNS, routing, and the direct and blackhole outbounds. Each subclass supplies
 * outbound1, the proxy outbound. A subclass constructor must call populateTransportSettings and
 * then populateTlsSettings, which fill streamSetting_; the host returned by the first becomes the
 * default TLS server name for the second. proxyOutbound copies streamSetting_ when it is called.
 * getFullConfiguration builds the whole map, then strips nulls and empty containers recursively
 * before printing.
 */
#include "app/core/v2ray/url/url.h"

#include <utility>

namespace qel {

namespace {

constexpr const char* kDesktopAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";
constexpr const char* kMobileAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) CriOS/140.0.0.0 Mobile/15E148 Safari/604.1";

// An absent value becomes JSON null, which cleaning drops later. An empty text stays "".
Json textOrNull(const OptText& text) { return text ? Json(*text) : Json(); }

// Splits at every comma and keeps empty pieces: "a,b" gives ["a","b"], "a," gives ["a",""], and ""
// gives [""]. It never returns an empty array.
Json splitAtComma(const std::string& text) {
  Json parts = Json::array();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // When no comma is left, comma is npos and substr takes the rest of the text.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Answers "" for a non-array, such as the text "" that stands for a missing host, and for an empty
// array.
std::string firstEntry(const Json& list) {
  return list.is_array() && !list.empty() ? list.front().get<std::string>() : std::string();
}

Json inboundTemplate() {
  return {{"tag", "in_proxy"},
          {"port", 10807},
          {"protocol", "socks"},
          {"listen", "127.0.0.1"},
          {"settings",
           {{"auth", "noauth"},
            {"udp", true},
            {"userLevel", 8},
            {"address", nullptr},
            {"port", nullptr},
            {"network", nullptr}}},
          {"sniffing", {{"enabled", false}, {"destOverride", nullptr}, {"metadataOnly", nullptr}}},
          {"streamSettings", nullptr},
          {"allocate", nullptr}};
}

Json logTemplate() {
  return {{"access", ""}, {"error", ""}, {"loglevel", "error"}, {"dnsLog", false}};
}

Json localOutbound(const char* tag, const char* protocol, Json settings) {
  return {{"tag", tag},
          {"protocol", protocol},
          {"settings", std::move(settings)},
          {"streamSettings", nullptr},
          {"proxySettings", nullptr},
          {"sendThrough", nullptr},
          {"mux", nullptr}};
}

// Every transport and TLS section starts null, so only the sections that the populate steps fill
// reach the output.
Json streamSettingTemplate() {
  Json stream = {{"network", "tcp"}, {"security", ""}};
  for (const char* key : {"tcpSettings", "kcpSettings", "wsSettings", "httpSettings",
                          "tlsSettings", "quicSettings", "realitySettings", "grpcSettings",
                          "dsSettings", "sockopt"})
    stream[key] = nullptr;
  return stream;
}

// A missing path becomes ["/"] and a missing host the text "". Given texts are split at commas,
// e.g. host "a.com,b.com" gives ["a.com","b.com"].
Json httpHeaderRequest(const OptText& host, const OptText& path) {
  return {{"path", path ? splitAtComma(*path) : Json::array({"/"})},
          {"headers",
           {{"Host", host ? splitAtComma(*host) : Json("")},
            {"User-Agent", Json::array({kDesktopAgent, kMobileAgent})},
            {"Accept-Encoding", Json::array({"gzip, deflate"})},
            {"Connection", Json::array({"keep-alive"})},
            {"Pragma", "no-cache"}}},
          {"version", "1.1"},
          {"method", "GET"}};
}

}  // namespace

V2RayURL::V2RayURL(std::string url)
    : url(std::move(url)),
      inbound(inboundTemplate()),
      log(logTemplate()),
      outbound2(localOutbound("direct", "freedom", [] {
        // After cleaning, the direct outbound's settings hold only domainStrategy.
        Json settings = outboundSettings();
        settings["domainStrategy"] = "UseIp";
        return settings;
      }())),
      outbound3(localOutbound("blackhole", "blackhole", outboundSettings())),
      dns({{"servers", Json::array({"8.8.8.8", "8.8.4.4"})}}),
      routing({{"domainStrategy", "UseIp"},
               {"domainMatcher", nullptr},
               {"rules", Json::array()},
               {"balancers", Json::array()}}),
      streamSetting_(streamSettingTemplate()) {}

Json V2RayURL::outboundSettings() {
  Json settings = Json::object();
  for (const char* key : {"vnext", "servers", "response", "network", "address", "port",
                          "domainStrategy", "redirect", "userLevel", "inboundTag", "secretKey",
                          "peers"})
    settings[key] = nullptr;
  return settings;
}

// Copies streamSetting_ as it is at call time, so the transport and TLS steps must run before
// outbound1 builds the outbound.
Json V2RayURL::proxyOutbound(const char* protocol, Json settings) const {
  return {{"tag", "proxy"},
          {"protocol", protocol},
          {"settings", std::move(settings)},
          {"streamSettings", streamSetting_},
          {"proxySettings", nullptr},
          {"sendThrough", nullptr},
          {"mux", {{"enabled", false}, {"concurrency", 8}}}};
}

Json V2RayURL::serverEntry(const LinkUri& uri, const std::string& method,
                           const std::string& password, Json flow) {
  return {{"address", uri.host},
          {"method", method},
          {"ota", false},
          {"password", password},
          {"port", portOrDefault(uri)},
          {"level", 8},
          {"email", nullptr},
          {"flow", std::move(flow)},
          {"ivCheck", nullptr},
          {"users", nullptr}};
}

void V2RayURL::requirePrefix(const std::string& url, std::string_view prefix) {
  if (!url.starts_with(prefix)) throw InvalidUrlError();
}

LinkUri V2RayURL::parseLink(const std::string& url, std::string_view prefix) {
  // The prefix is checked before parsing, so a link of another scheme fails even when it reads as
  // a URI. Both failures throw InvalidUrlError.
  requirePrefix(url, prefix);
  auto uri = LinkUri::parse(url);
  if (!uri) throw InvalidUrlError();
  return std::move(*uri);
}

TransportParams V2RayURL::transportFromQuery(const LinkUri& uri) {
  return {.headerType = uri.param("headerType"),
          .host = uri.param("host"),
          .key = uri.param("key"),
          .mode = uri.param("mode"),
          .path = uri.param("path"),
          .quicSecurity = uri.param("quicSecurity"),
          .seed = uri.param("seed"),
          .serviceName = uri.param("serviceName"),
          .transport = uri.param("type").value_or("tcp")};
}

// Calls outbound1 anew on each call. The outbounds come in the order proxy, direct, blackhole.
Json V2RayURL::fullConfiguration() const {
  return {{"log", log},
          {"inbounds", Json::array({inbound})},
          {"outbounds", Json::array({outbound1(), outbound2, outbound3})},
          {"dns", dns},
          {"routing", routing}};
}

std::string V2RayURL::getFullConfiguration() const {
  const auto cleaned = removeNulls(fullConfiguration());
  // If nothing at all survived cleaning, the answer would be an empty text.
  return cleaned ? cleaned->dump(2) : std::string();
}

// Recurses depth first. An object or array whose members all clean to nothing is itself nothing:
// {"a":null,"b":[null]} gives no value, while false, 0 and "" are kept. Key order survives because
// Json is ordered.
std::optional<Json> V2RayURL::removeNulls(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_object()) {
    Json kept = Json::object();
    for (const auto& [key, member] : value.items()) {
      if (auto cleaned = removeNulls(member)) kept[key] = std::move(*cleaned);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
  }
  if (value.is_array()) {
    Json kept = Json::array();
    for (const auto& element : value) {
      if (auto cleaned = removeNulls(element)) kept.push_back(std::move(*cleaned));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
  }
  return value;
}

std::string V2RayURL::populateTransportSettings(const TransportParams& p) {
  Json& stream = streamSetting_;
  // A missing transport writes null, which cleaning drops. The empty text it then compares as
  // matches no branch below.
  stream["network"] = textOrNull(p.transport);
  const std::string transport = p.transport.value_or("");
  if (transport == "tcp") {
    Json header = {{"type", "none"}, {"request", nullptr}};
    std::string host = p.host.value_or("");
    if (p.headerType == "http") {
      header["type"] = "http";
      // An optional compared with "" is false when absent. So the request is left out only when
      // host and path are both present and empty; with both absent it is still built, with path
      // ["/"] and Host "".
      if (!(p.host == "" && p.path == "")) header["request"] = httpHeaderRequest(p.host, p.path);
      // With an http header the default server name is the first comma-split host, e.g.
      // "a.com,b.com" gives "a.com". Otherwise the host text is returned whole.
      host = p.host ? firstEntry(splitAtComma(*p.host)) : std::string();
    }
    stream["tcpSettings"] = {{"header", std::move(header)}, {"acceptProxyProtocol", nullptr}};
    return host;
  }
  if (transport == "kcp") {
    // Fixed tuning values. An empty or missing seed becomes null and is dropped. Returning ""
    // leaves the TLS server name without a default from this step.
    stream["kcpSettings"] = {{"mtu", 1350},
                             {"tti", 50},
                             {"uplinkCapacity", 12},
                             {"downlinkCapacity", 100},
                             {"congestion", false},
                             {"readBufferSize", 1},
                             {"writeBufferSize", 1},
                             {"header", {{"type", p.headerType.value_or("none")}}},
                             {"seed", p.seed && !p.seed->empty() ? Json(*p.seed) : Json()}};
    return "";
  }
  if (transport == "ws") {
    stream["wsSettings"] = {{"path", p.path.value_or("/")},
                            {"headers", {{"Host", p.host.value_or("")}}},
                            {"maxEarlyData", nullptr},
                            {"useBrowserForwarding", nullptr},
                            {"acceptProxyProtocol", nullptr}};
    return p.host.value_or("");
  }
  if (transport == "h2" || transport == "http") {
    // "http" is written as network "h2". A missing host gives the text "", whose first entry is
    // "".
    stream["network"] = "h2";
    const Json hosts = p.host ? splitAtComma(*p.host) : Json("");
    stream["httpSettings"] = {{"host", hosts}, {"path", p.path.value_or("/")}};
    return firstEntry(hosts);
  }
  if (transport == "quic") {
    stream["quicSettings"] = {{"security", p.quicSecurity.value_or("none")},
                              {"key", p.key.value_or("")},
                              {"header", {{"type", p.headerType.value_or("none")}}}};
    return "";
  }
  if (transport == "grpc") {
    stream["grpcSettings"] = {{"serviceName", p.serviceName.value_or("")},
                              {"multiMode", p.mode == "multi"}};
    return p.host.value_or("");
  }
  // An unknown transport name stays in network, with no per-transport section and no host.
  return "";
}

void V2RayURL::populateTlsSettings(const TlsParams& p) {
  Json& stream = streamSetting_;
  // A present but empty security text is kept as "", since only nulls are removed.
  stream["security"] = textOrNull(p.security);
  Json settings = {{"allowInsecure", false},
                   {"serverName", textOrNull(p.serverName)},
                   {"alpn", p.alpn && !p.alpn->empty() ? splitAtComma(*p.alpn) : Json()},
                   {"minVersion", nullptr},
                   {"maxVersion", nullptr},
                   {"preferServerCipherSuites", nullptr},
                   {"cipherSuites", nullptr},
                   {"fingerprint", textOrNull(p.fingerprint)},
                   {"certificates", nullptr},
                   {"disableSystemRoot", nullptr},
                   {"enableSessionResumption", nullptr},
                   {"show", false},
                   {"publicKey", textOrNull(p.publicKey)},
                   {"shortId", textOrNull(p.shortId)},
                   {"spiderX", textOrNull(p.spiderX)}};
  // Only "tls" and "reality" place the settings, and each nulls the other section. Any other
  // security leaves both sections as they were (null from the start), so no TLS block is written.
  if (p.security == "tls") {
    stream["tlsSettings"] = std::move(settings);
    stream["realitySettings"] = nullptr;
  } else if (p.security == "reality") {
    stream["realitySettings"] = std::move(settings);
    stream["tlsSettings"] = nullptr;
  }
}

}  // namespace qel
