/*
 * Parses a share link by hand into the fields LinkUri keeps: scheme, raw userinfo, host, optional
 * port and decoded query pairs. The text must be UTF-8 and have a valid scheme followed by "//".
 * The fragment, query and path are then cut off from the end in that order and only checked. The
 * authority left in front is split at its last '@' into userinfo and host-port. Any failed check
 * makes parse return no value.
 */
#include "app/core/v2ray/url/link_uri.h"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "app/core/v2ray/url/text_codec.h"
#include "engine/utf8.h"

namespace qel {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isUnreservedOrSubDelim(char c) {
  return isAlpha(c) || isDigit(c) || std::strchr("-._~!$&'()*+,;=", c) != nullptr;
}

// Percent escapes must be whole; the decoded text is checked where it is used.
bool escapesAreWhole(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Example: "a%2" fails because two hex digits would run past the end, while "%41" passes and
    // the index skips both digits.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    i += 2;
  }
  return true;
}

bool isValidScheme(std::string_view scheme) {
  // Example: "vless" and "ss" pass, while "1ss" fails on its first character.
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isValidUserInfo(std::string_view userInfo) {
  for (char c : userInfo) {
    // ':' is allowed so that userinfo can hold user and password.
    if (!isUnreservedOrSubDelim(c) && c != ':' && c != '%') return false;
  }
  return escapesAreWhole(userInfo);
}

bool isValidRegName(std::string_view host) {
  for (char c : host) {
    if (!isUnreservedOrSubDelim(c) && c != '%') return false;
  }
  return escapesAreWhole(host);
}

// Path, query and fragment: lenient about characters a person pastes
// (spaces, non-ASCII names), strict about control characters and escapes.
bool isValidTail(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass, so raw UTF-8 names get through; only ASCII control bytes and
    // DEL are refused.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return escapesAreWhole(text);
}

std::optional<int> parsePort(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars refuses an empty string, a leading '+' and an int overflow, and the end check
  // refuses trailing text. Example: "8080" gives 8080, while "70000" is over range.
  if (error != std::errc() || end != digits.data() + digits.size() || value > 65535)
    return std::nullopt;
  return value;
}

bool parseHostPort(std::string_view hostPort, LinkUri& uri) {
  std::string_view portText;
  // A bracketed host must be an IPv6 literal, and after ']' only nothing or ":port" may follow;
  // "[::1]:443" gives host ::1 and port 443.
  if (!hostPort.empty() && hostPort.front() == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    uri.host = std::string(hostPort.substr(1, close - 1));
    in6_addr address{};
    if (inet_pton(AF_INET6, uri.host.c_str(), &address) != 1) return false;
    const std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) portText = rest.substr(1);
  } else {
    // The last colon splits host from port, so "host:8388" gives port 8388; without a colon,
    // substr with npos keeps the whole text as the host.
    const size_t colon = hostPort.rfind(':');
    const std::string_view host = hostPort.substr(0, colon);
    if (!isValidRegName(host)) return false;
    uri.host = std::string(host);
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
  }
  // Only digits may follow the colon. An empty port, as in "host:", is accepted and leaves port
  // unset.
  for (char c : portText) {
    if (!isDigit(c)) return false;
  }
  if (!portText.empty()) {
    uri.port = parsePort(portText);
    if (!uri.port) return false;
  }
  return true;
}

bool parseQuery(std::string_view query, LinkUri& uri) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view element = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t equals = element.find('=');
    // Empty elements such as those from "&&", and elements with an empty key such as "=x", are
    // skipped rather than failing the link.
    if (element.empty() || equals == 0) continue;
    const auto key = percentDecode(element.substr(0, equals), true);
    // A bare key such as "flag" gets an empty value, and '+' decodes to a space in both key and
    // value.
    const auto value = equals == std::string_view::npos
                           ? std::optional<std::string>("")
                           : percentDecode(element.substr(equals + 1), true);
    // A bad escape, or invalid UTF-8 after decoding, rejects the whole link.
    if (!key || !value) return false;
    uri.query.emplace_back(*key, *value);
  }
  return true;
}

}  // namespace

std::optional<LinkUri> LinkUri::parse(std::string_view text) {
  if (!tarn::IsValidUtf8(text)) return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !isValidScheme(text.substr(0, colon)) ||
      text.substr(colon + 1, 2) != "//")
    return std::nullopt;
  LinkUri uri;
  uri.scheme = std::string(text.substr(0, colon));
  // colon + 3 skips the ':' and the two slashes checked above.
  std::string_view rest = text.substr(colon + 3);

  // The fragment is cut first so that a '?' or '/' inside it is not taken as the start of the
  // query or path.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (!isValidTail(rest.substr(hash + 1))) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // The authority ends at the first '/', which starts the path.
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos && !isValidTail(rest.substr(slash))) return std::nullopt;
  if (!isValidTail(query) || !parseQuery(query, uri)) return std::nullopt;

  // The split is at the last '@'; everything before it must pass the userinfo check, which refuses
  // a further '@'.
  const size_t at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!isValidUserInfo(userInfo)) return std::nullopt;
    uri.userInfo = std::string(userInfo);
    hostPort = authority.substr(at + 1);
  }
  if (!parseHostPort(hostPort, uri)) return std::nullopt;
  return uri;
}

std::optional<std::string> LinkUri::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    // The scan runs in link order, so a repeated name yields its first value.
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace qel
