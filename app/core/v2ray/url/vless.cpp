/*
 * Reads a vless link. The query drives the transport step, then TLS, whose server name defaults to
 * the host that step returns. security defaults to "", which writes no TLS section. outbound1
 * writes one vnext entry from the parsed link.
 */
#include "app/core/v2ray/url/vless.h"

namespace qel {

VlessURL::VlessURL(std::string link) : V2RayURL(std::move(link)), uri(parseLink(url, "vless://")) {
  const std::string host = populateTransportSettings(transportFromQuery(uri));
  populateTlsSettings({.alpn = uri.param("alpn"),
                       .fingerprint = uri.param("fp"),
                       .publicKey = uri.param("pbk").value_or(""),
                       .shortId = uri.param("sid").value_or(""),
                       .serverName = uri.param("sni").value_or(host),
                       .spiderX = uri.param("spx").value_or(""),
                       .security = uri.param("security").value_or("")});
}

Json VlessURL::outbound1() const {
  // The id is the raw user info, with no percent decoding. encryption defaults to "none" and flow
  // to "".
  Json user = {{"id", uri.userInfo},
               {"alterId", nullptr},
               {"security", "auto"},
               {"level", 8},
               {"encryption", uri.param("encryption").value_or("none")},
               {"flow", uri.param("flow").value_or("")}};
  Json settings = outboundSettings();
  settings["vnext"] = Json::array({Json{{"address", uri.host},
                                        {"port", portOrDefault(uri)},
                                        {"users", Json::array({std::move(user)})}}});
  return proxyOutbound("vless", std::move(settings));
}

}  // namespace qel
