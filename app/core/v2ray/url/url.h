// The common part of every share-link class: the fixed configuration
// template around the proxy outbound, the transport and TLS steps that fill
// its stream settings, and the output without nulls.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/core/v2ray/url/link_uri.h"

namespace qel {

using Json = nlohmann::ordered_json;
using OptText = std::optional<std::string>;

// The link cannot be read at all: wrong scheme, not a URI, not a payload.
class InvalidUrlError : public std::invalid_argument {
 public:
  InvalidUrlError() : std::invalid_argument("url is invalid") {}
};

// The link is readable but a part of it is malformed.
class LinkFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TransportParams {
  OptText headerType = std::nullopt;
  OptText host = std::nullopt;
  OptText key = std::nullopt;
  OptText mode = std::nullopt;
  OptText path = std::nullopt;
  OptText quicSecurity = std::nullopt;
  OptText seed = std::nullopt;
  OptText serviceName = std::nullopt;
  OptText transport = std::nullopt;
};

struct TlsParams {
  OptText alpn = std::nullopt;
  OptText fingerprint = std::nullopt;
  OptText publicKey = std::nullopt;
  OptText shortId = std::nullopt;
  OptText serverName = std::nullopt;
  OptText spiderX = std::nullopt;
  OptText security = std::nullopt;
};

class V2RayURL {
 public:
  virtual ~V2RayURL() = default;

  const std::string url;
  const Json inbound;
  const Json log;
  const Json outbound2;
  const Json outbound3;
  const Json dns;
  const Json routing;

  virtual Json outbound1() const = 0;

  // The top-level map before nulls are removed.
  Json fullConfiguration() const;
  // Two-space indented JSON without nulls or empty containers.
  std::string getFullConfiguration() const;

  // No value when nothing is left of it.
  static std::optional<Json> removeNulls(const Json& value);

  // Fills the stream settings; answers the host that serves as the default
  // TLS server name.
  std::string populateTransportSettings(const TransportParams& params);
  void populateTlsSettings(const TlsParams& params);

  const Json& streamSetting() const { return streamSetting_; }

 protected:
  explicit V2RayURL(std::string url);

  // The "settings" of the proxy outbound: every key null but the ones set.
  static Json outboundSettings();
  // The proxy outbound of the four schemes that share one layout.
  Json proxyOutbound(const char* protocol, Json settings) const;
  // One entry of "servers" as trojan and shadowsocks write it.
  static Json serverEntry(const LinkUri& uri, const std::string& method,
                          const std::string& password, Json flow);

  // The link must start with the prefix exactly and read as a URI.
  static LinkUri parseLink(const std::string& url, std::string_view prefix);
  static void requirePrefix(const std::string& url, std::string_view prefix);
  // The transport step's arguments from the link's parameters, "tcp" by default.
  static TransportParams transportFromQuery(const LinkUri& uri);
  // The link's port, 443 when it has none.
  static int portOrDefault(const LinkUri& uri) { return uri.port.value_or(443); }

 private:
  Json streamSetting_;
};

}  // namespace qel
