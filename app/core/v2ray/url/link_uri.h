// A share link read as a URI with an authority: scheme://userinfo@host:port
// /path?query#fragment. Only what the link classes read is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

struct LinkUri {
  std::string scheme;
  std::string userInfo;  // as written, escapes not decoded
  std::string host;      // an IPv6 literal without its brackets
  std::optional<int> port;
  // Decoded by the HTML form rules, in link order.
  std::vector<std::pair<std::string, std::string>> query;

  // No value when the text is not a URI with an authority.
  static std::optional<LinkUri> parse(std::string_view text);

  // The first parameter of that name.
  std::optional<std::string> param(std::string_view name) const;
};

}  // namespace qel
