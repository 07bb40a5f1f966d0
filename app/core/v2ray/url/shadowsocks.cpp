#include "app/core/v2ray/url/shadowsocks.h"

#include "app/core/v2ray/url/text_codec.h"
#include "engine/utf8.h"

namespace qel {

ShadowSocksURL::ShadowSocksURL(std::string link)
    : V2RayURL(std::move(link)), uri(parseLink(url, "ss://")) {
  if (!uri.userInfo.empty()) readUserInfo();
  // A link without a query skips the transport and TLS setup altogether.
  if (uri.query.empty()) return;
  const std::string host = populateTransportSettings(transportFromQuery(uri));
  populateTlsSettings({.alpn = uri.param("alpn"),
                       .serverName = uri.param("sni").value_or(host),
                       .security = uri.param("security").value_or("")});
}

// Either base64 of "method:password" or, in the newer link form, the same
// pair percent-encoded; anything else keeps the defaults.
void ShadowSocksURL::readUserInfo() {
  // Padding is added first so that userinfo written without '=' still decodes, since decodeBase64
  // needs a multiple of four.
  auto decoded = decodeBase64(padBase64(uri.userInfo));
  // Example: decoded "aes-128-gcm:pass" gives method aes-128-gcm and password pass; without a
  // colon, the whole text becomes the method.
  if (decoded && tarn::IsValidUtf8(*decoded)) {
    const size_t colon = decoded->find(':');
    method = decoded->substr(0, colon);
    if (colon != std::string::npos) password = decoded->substr(colon + 1);
    return;
  }
  const auto plain = percentDecode(uri.userInfo, false);
  const size_t colon = plain ? plain->find(':') : std::string::npos;
  // The plain form needs a colon; otherwise the method stays "none" and the password stays empty.
  if (colon == std::string::npos) return;
  method = plain->substr(0, colon);
  password = plain->substr(colon + 1);
}

Json ShadowSocksURL::outbound1() const {
  Json settings = outboundSettings();
  settings["servers"] = Json::array({serverEntry(uri, method, password, nullptr)});
  return proxyOutbound("shadowsocks", std::move(settings));
}

}  // namespace qel
