/*
 * Reads a vmess link, whose payload after the prefix is base64 (padded here if needed) of a JSON
 * object. A payload that does not decode, is not UTF-8 or is not an object throws InvalidUrlError.
 * Every field is read through text or number, which throw LinkFormatError for a field of the wrong
 * type. The constructor fills the transport and TLS settings from a few fields. outbound1 rereads
 * the rest from rawConfig each time it is called.
 */
#include "app/core/v2ray/url/vmess.h"

#include <limits>

#include "app/core/v2ray/url/text_codec.h"
#include "engine/utf8.h"

namespace qel {

namespace {

constexpr std::string_view kPrefix = "vmess://";

Json decodePayload(const std::string& url) {
  if (!url.starts_with(kPrefix)) throw InvalidUrlError();
  // Padding first lets payloads without trailing "=" still decode.
  const auto decoded = decodeBase64(padBase64(std::string_view(url).substr(kPrefix.size())));
  if (!decoded || !tarn::IsValidUtf8(*decoded)) throw InvalidUrlError();
  // With exceptions off, bad JSON gives a discarded value. That value is not an object, so it
  // fails the next check.
  Json object = Json::parse(*decoded, nullptr, false);
  if (!object.is_object()) throw InvalidUrlError();
  return object;
}

}  // namespace

VmessURL::VmessURL(std::string link) : V2RayURL(std::move(link)), rawConfig(decodePayload(url)) {
  const OptText net = text("net");
  if (!net) throw LinkFormatError("vmess field \"net\" is not a text");
  const OptText type = text("type");
  const OptText host = text("host");
  const OptText path = text("path");
  const OptText alpn = text("alpn");
  const OptText fp = text("fp");
  const OptText sni = text("sni");
  const OptText tls = text("tls");
  // These fields are read only for the type check, so a bad "add", "id", "scy", "port" or "aid"
  // fails here rather than in outbound1.
  for (const char* field : {"add", "id", "scy"}) text(field);
  for (const char* field : {"port", "aid"}) number(field, 0);

  // vmess has few fields, so one field fills several slots: path also serves as key, seed and
  // serviceName; type as headerType and mode; host as quicSecurity.
  const std::string returnedHost = populateTransportSettings({.headerType = type,
                                                              .host = host,
                                                              .key = path,
                                                              .mode = type,
                                                              .path = path,
                                                              .quicSecurity = host,
                                                              .seed = path,
                                                              .serviceName = path,
                                                              .transport = net});
  // TLS only when the link asks for it; a plain vmess server would
  // otherwise get a TLS handshake it cannot answer.
  populateTlsSettings({.alpn = alpn,
                       .fingerprint = fp && !fp->empty() ? fp : std::nullopt,
                       .serverName = sni && !sni->empty() ? *sni : returnedHost,
                       .security = tls == "tls" ? "tls" : ""});
}

OptText VmessURL::text(const char* field) const {
  const auto it = rawConfig.find(field);
  if (it == rawConfig.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw LinkFormatError(std::string("vmess field \"") + field + "\" is not a text");
  }
  return it->get<std::string>();
}

int64_t VmessURL::number(const char* field, int64_t fallback) const {
  const auto it = rawConfig.find(field);
  if (it == rawConfig.end() || it->is_null()) return fallback;
  // Integers that fit int64 are taken. An unsigned value above its maximum falls to the check
  // below and, not being text, throws, as do floats and booleans.
  if (it->is_number_integer() &&
      !(it->is_number_unsigned() &&
        it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))
    return it->get<int64_t>();
  if (!it->is_string()) {
    throw LinkFormatError(std::string("vmess field \"") + field +
                          "\" is neither a text nor an integer");
  }
  // Text is read as a decimal: "443" gives 443, while "44a" gives the fallback.
  return parseDecimal(it->get<std::string>()).value_or(fallback);
}

Json VmessURL::outbound1() const {
  const OptText security = text("scy");
  Json user = {{"id", text("id").value_or("")},
               {"alterId", number("aid", 0)},
               {"security", security && !security->empty() ? *security : "auto"},
               {"level", 8},
               {"encryption", ""},
               {"flow", ""}};
  Json settings = outboundSettings();
  settings["vnext"] = Json::array({Json{{"address", text("add").value_or("")},
                                        {"port", number("port", 443)},
                                        {"users", Json::array({std::move(user)})}}});
  return proxyOutbound("vmess", std::move(settings));
}

}  // namespace qel
