/*
 * Reads a trojan link: the percent-decoded user info becomes the password, the query drives the
 * transport and TLS steps, and outbound1 writes one server entry from them. The constructor fills
 * the stream settings before any outbound is built, so proxyOutbound copies the finished ones.
 */
#include "app/core/v2ray/url/trojan.h"

#include "app/core/v2ray/url/text_codec.h"

namespace qel {

TrojanURL::TrojanURL(std::string link)
    : V2RayURL(std::move(link)), uri(parseLink(url, "trojan://")) {
  // "+" stays a plus here. A malformed escape or a password that is not UTF-8 throws
  // InvalidUrlError.
  auto password = percentDecode(uri.userInfo, false);
  if (!password) throw InvalidUrlError();
  password_ = std::move(*password);
  // Without a query the stream keeps the "tcp" network and TLS gets an empty server name, which
  // stays in the output because only nulls are removed.
  if (uri.query.empty()) {
    populateTlsSettings({.fingerprint = "randomized", .serverName = "", .security = "tls"});
  } else {
    const std::string host = populateTransportSettings(transportFromQuery(uri));
    populateTlsSettings({.alpn = uri.param("alpn"),
                         .fingerprint = "randomized",
                         .serverName = uri.param("sni").value_or(host),
                         .security = uri.param("security").value_or("tls")});
  }
  flow = uri.param("flow").value_or("");
}

Json TrojanURL::outbound1() const {
  Json settings = outboundSettings();
  settings["servers"] =
      Json::array({serverEntry(uri, "chacha20-poly1305", password_, flow)});
  return proxyOutbound("trojan", std::move(settings));
}

}  // namespace qel
