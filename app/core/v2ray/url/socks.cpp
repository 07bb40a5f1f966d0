#include "app/core/v2ray/url/socks.h"

#include "app/core/v2ray/url/text_codec.h"
#include "engine/utf8.h"

namespace qel {

SocksURL::SocksURL(std::string link) : V2RayURL(std::move(link)), uri(parseLink(url, "socks://")) {
  // No userinfo leaves both credentials unset, and outbound1 relies on that to leave out the users
  // entry.
  if (uri.userInfo.empty()) return;
  // No padding is added here, so base64 written without its '=' padding fails with
  // LinkFormatError.
  const auto decoded = decodeBase64(uri.userInfo);
  if (!decoded) throw LinkFormatError("socks credentials are not base64");
  if (!tarn::IsValidUtf8(*decoded)) throw LinkFormatError("socks credentials are not UTF-8");
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) throw LinkFormatError("socks credentials have no ':'");
  username = decoded->substr(0, colon);
  // Only the first colon splits, so the password may itself contain ':'.
  password = decoded->substr(colon + 1);
}

Json SocksURL::outbound1() const {
  Json server = {{"address", uri.host},
                 {"level", 8},
                 {"method", "chacha20-poly1305"},
                 {"ota", false},
                 {"password", ""},
                 {"port", portOrDefault(uri)}};
  // Without credentials a user entry would make the client offer an empty
  // user name and password to a server that expects none.
  if (username) {
    // The password is set whenever the username is, since both come from the same split.
    server["users"] =
        Json::array({Json{{"level", 8}, {"user", *username}, {"pass", *password}}});
  }
  return {{"protocol", "socks"},
          {"settings", {{"servers", Json::array({std::move(server)})}}},
          {"streamSettings", streamSetting()},
          {"tag", "proxy"},
          {"mux", {{"concurrency", 8}, {"enabled", false}}}};
}

}  // namespace qel
