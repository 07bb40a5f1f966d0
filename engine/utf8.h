// UTF-8 decoding without allocation, safe to use inside a signal handler.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarn {

constexpr uint32_t kInvalidUtf8 = 0xFFFFFFFF;

// Decodes the code point at `p` and moves past it; an invalid sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) gives kInvalidUtf8 and
// moves one byte.
inline uint32_t DecodeUtf8(const char*& p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p++);
  if (lead < 0x80) return lead;
  int extra;
  uint32_t code;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    code = lead & 0x07;
  } else {
    return kInvalidUtf8;
  }
  const char* next = p;
  for (int i = 0; i < extra; ++i, ++next) {
    if (next == end || (static_cast<unsigned char>(*next) & 0xC0) != 0x80) return kInvalidUtf8;
    code = (code << 6) | (static_cast<unsigned char>(*next) & 0x3F);
  }
  constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return kInvalidUtf8;
  p = next;
  return code;
}

inline bool IsValidUtf8(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end)
    if (DecodeUtf8(p, end) == kInvalidUtf8) return false;
  return true;
}

}  // namespace tarn
