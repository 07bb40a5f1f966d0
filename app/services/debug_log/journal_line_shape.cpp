#include "app/services/debug_log/journal_line_shape.h"

#include <array>
#include <cstdint>

namespace qel {
namespace {

enum class ValueKind { text, integer, null };

// The keys an entry reads, and the kinds each may hold; null stands for
// absent with every key.
struct EntryKey {
  std::string_view name;
  ValueKind kind;
  std::optional<JournalText> JournalLineFields::*field = nullptr;  // where a text of it goes
};
constexpr std::array<EntryKey, 8> kEntryKeys{{{"ts", ValueKind::text},
                                              {"method", ValueKind::text, &JournalLineFields::method},
                                              {"url", ValueKind::text, &JournalLineFields::url},
                                              {"status", ValueKind::integer},
                                              {"dur", ValueKind::integer},
                                              {"req", ValueKind::text},
                                              {"res", ValueKind::text},
                                              {"err", ValueKind::text, &JournalLineFields::err}}};

// The length of the UTF-8 sequence at `at`, by the table of well-formed
// sequences (no overlong forms, no surrogates, nothing past U+10FFFF);
// 0 when it is not one.
size_t utf8SequenceLength(const uint8_t* at, const uint8_t* end) {
  const uint8_t lead = at[0];
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (end - at < static_cast<ptrdiff_t>(length)) return 0;
  if (at[1] < low || at[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (at[i] < 0x80 || at[i] > 0xBF) return 0;
  return length;
}

int hexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class JournalLineScanner {
 public:
  explicit JournalLineScanner(QByteArrayView line)
      : at_(reinterpret_cast<const uint8_t*>(line.data())), end_(at_ + line.size()) {}

  bool atEnd() const { return at_ == end_; }
  bool take(char c) {
    if (at_ == end_ || *at_ != static_cast<uint8_t>(c)) return false;
    ++at_;
    return true;
  }
  bool takeWord(std::string_view word) {
    if (static_cast<size_t>(end_ - at_) < word.size() || std::string_view(reinterpret_cast<const char*>(at_), word.size()) != word)
      return false;
    at_ += word.size();
    return true;
  }

  // A text without escapes or bytes past ASCII, up to and past its closing
  // quote (the opening one taken).
  std::optional<std::string_view> plainText() {
    const uint8_t* start = at_;
    while (at_ != end_ && *at_ >= 0x20 && *at_ < 0x80 && *at_ != '"' && *at_ != '\\') ++at_;
    if (!take('"')) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(at_ - start - 1));
  }

  // A key of letters, digits and "_" with its quotes and the colon after.
  std::optional<std::string_view> key() {
    if (!take('"')) return std::nullopt;
    const uint8_t* start = at_;
    while (at_ != end_ && ((*at_ >= 'a' && *at_ <= 'z') || (*at_ >= 'A' && *at_ <= 'Z') ||
                           (*at_ >= '0' && *at_ <= '9') || *at_ == '_'))
      ++at_;
    const std::string_view name(reinterpret_cast<const char*>(start), static_cast<size_t>(at_ - start));
    if (!take('"') || !take(':')) return std::nullopt;
    return name;
  }

  // A well-formed JSON text after its opening quote, through its closing
  // one. Escaped surrogates are left to the whole parse.
  std::optional<JournalText> text() {
    const uint8_t* start = at_;
    bool escaped = false;
    while (at_ != end_) {
      const uint8_t c = *at_;
      if (c == '"') {
        ++at_;
        return JournalText{std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(at_ - start - 1)),
                           escaped};
      }
      if (c < 0x20) return std::nullopt;
      if (c == '\\') {
        if (!escape()) return std::nullopt;
        escaped = true;
      } else if (c < 0x80) {
        ++at_;
      } else {
        const size_t length = utf8SequenceLength(at_, end_);
        if (length == 0) return std::nullopt;
        at_ += length;
      }
    }
    return std::nullopt;
  }

  // An integer that fits 64 bits with room to spare, without a fraction or
  // an exponent (those make a number of another kind).
  bool integer() {
    take('-');
    if (take('0')) return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E' && !isDigit(*at_));
    size_t digits = 0;
    while (at_ != end_ && isDigit(*at_)) {
      if (digits == 0 && *at_ == '0') return false;
      ++at_;
      ++digits;
    }
    if (digits == 0 || digits > 18) return false;
    return at_ == end_ || (*at_ != '.' && *at_ != 'e' && *at_ != 'E');
  }

 private:
  static bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

  bool escape() {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        at_ += 2;
        return true;
      case 'u': {
        if (end_ - at_ < 6) return false;
        int code = 0;
        for (int i = 2; i < 6; ++i) {
          const int digit = hexDigitValue(at_[i]);
          if (digit < 0) return false;
          code = code * 16 + digit;
        }
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        at_ += 6;
        return true;
      }
      default:
        return false;
    }
  }

  const uint8_t* at_;
  const uint8_t* end_;
};

}  // namespace

std::optional<JournalLineFields> journalLineFields(QByteArrayView line) {
  JournalLineScanner scan(line);
  if (!scan.takeWord(R"({"ts":")")) return std::nullopt;
  const std::optional<std::string_view> stamp = scan.plainText();
  if (!stamp) return std::nullopt;
  JournalLineFields fields{*stamp, {}, {}, {}};
  unsigned seen = 1;  // "ts", the first of the known keys
  while (!scan.take('}')) {
    if (!scan.take(',')) return std::nullopt;
    const std::optional<std::string_view> name = scan.key();
    if (!name) return std::nullopt;
    ValueKind kind;
    std::optional<JournalText> text;
    if (scan.take('"')) {
      text = scan.text();
      if (!text) return std::nullopt;
      kind = ValueKind::text;
    } else if (scan.takeWord("null")) {
      kind = ValueKind::null;
    } else if (scan.integer()) {
      kind = ValueKind::integer;
    } else {
      return std::nullopt;
    }
    for (size_t i = 0; i < kEntryKeys.size(); ++i) {
      if (kEntryKeys[i].name != *name) continue;
      // A repeated key is read as its last value; a stamp given again is not
      // the one found first.
      if ((seen & (1u << i)) != 0) return std::nullopt;
      seen |= 1u << i;
      if (kind != ValueKind::null && kind != kEntryKeys[i].kind) return std::nullopt;
      if (kEntryKeys[i].field) fields.*kEntryKeys[i].field = text;
    }
  }
  if (!scan.atEnd()) return std::nullopt;
  return fields;
}

}  // namespace qel
