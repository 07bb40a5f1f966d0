/*
 * Provides the text decoders shared by the link readers. These cover base64 in the standard and
 * URL-safe alphabets at once, padding to a multiple of four, percent-decoding with an optional '+'
 * as space, and strict decimal parsing.
 */
#include "app/core/v2ray/url/text_codec.h"

#include <charconv>
#include <cstdint>

#include "engine/utf8.h"

namespace qel {

namespace {

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  // Both alphabets are accepted together, so '+' and '-' both mean 62, and '/' and '_' both mean
  // 63.
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  // The input must already be a multiple of four long; padBase64 makes unpadded text so.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // At most two '=' are stripped; a third stays among the digits and fails as a non-base64
  // character.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(digits.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (char c : digits) {
    const int value = base64Digit(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    // Each four digits make 24 bits, emitted as three bytes.
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // For leftover digits: one cannot make a byte and is refused; two give 12 bits, whose top 8 are
  // one byte (shift 4); three give 18 bits, which are two bytes (shifts 10 and 2).
  if (count == 1) return std::nullopt;
  if (count == 2) out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

std::string padBase64(std::string_view text) {
  std::string padded(text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  return padded;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // "%4" at the end fails, since two hex digits must follow the '%'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  // The decoded bytes must form UTF-8, so a lone "%FF" is refused.
  if (!tarn::IsValidUtf8(out)) return std::nullopt;
  return out;
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Empty text fails, and so do a leading '+' or space, trailing text and out-of-range values.
  // Example: "-5" gives -5, while "5 " gives no value.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace qel
