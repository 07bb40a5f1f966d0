/*
 * Hands a share link to its class, chosen by the lowercased text before "://".
 */
#include "app/core/v2ray/url/share_link.h"

#include <algorithm>
#include <cctype>

#include "app/core/v2ray/url/shadowsocks.h"
#include "app/core/v2ray/url/socks.h"
#include "app/core/v2ray/url/trojan.h"
#include "app/core/v2ray/url/vless.h"
#include "app/core/v2ray/url/vmess.h"

namespace qel {

std::unique_ptr<V2RayURL> parseShareLink(const std::string& url) {
  std::string scheme = url.substr(0, url.find("://"));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "vmess") return std::make_unique<VmessURL>(url);
  if (scheme == "vless") return std::make_unique<VlessURL>(url);
  if (scheme == "trojan") return std::make_unique<TrojanURL>(url);
  if (scheme == "ss") return std::make_unique<ShadowSocksURL>(url);
  if (scheme == "socks") return std::make_unique<SocksURL>(url);
  throw InvalidUrlError();
}

}  // namespace qel
