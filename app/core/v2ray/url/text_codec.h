// Decoders for the pieces of a share link: base64 payloads, percent escapes
// and decimal numbers. Pure functions without Qt, so the parsers can be fuzzed
// on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// RFC 4648 base64, standard and URL-safe alphabets alike. The input must be
// a whole number of 4-character groups; padding only at the end.
std::optional<std::string> decodeBase64(std::string_view text);

// Pads with "=" to a whole number of 4-character groups.
std::string padBase64(std::string_view text);

// Decodes %XX escapes (and "+" as a space when asked). No value when an
// escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// An optionally negative decimal integer that fits 64 bits; nothing else.
std::optional<int64_t> parseDecimal(std::string_view text);

}  // namespace qel
