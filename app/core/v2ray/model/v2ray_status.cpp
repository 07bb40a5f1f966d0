/*
 * Decodes a status event from the channel, which is a list of at least six elements read as
 * duration, upload and download speeds, upload and download totals, and state text. Counts come
 * from integers or decimal text. Text fields come from the element's text form, with fallbacks for
 * nulls. textForm also renders nested lists and maps for the error raised on a non-list event.
 */
#include "app/core/v2ray/model/v2ray_status.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "app/core/v2ray/url/text_codec.h"

namespace qel {

namespace {

std::string doubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // 32 bytes hold the shortest round-trip form of any double.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // Example: 3.0 prints as "3" and becomes "3.0", while 1e20 keeps its exponent and gets no
  // suffix.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A count is the decimal text of the element; anything else (a real
// number, a word, a number beyond 64 bits) counts as 0.
int64_t countOf(const uie::EncodableValue& element) {
  int64_t value = 0;
  // An integer is taken as it is; a string goes through parseDecimal, so "1024" gives 1024 and
  // "1.5" gives 0.
  if (element.ReadInteger(value)) return value;
  if (const auto* text = element.get_if<std::string>()) return parseDecimal(*text).value_or(0);
  return 0;
}

std::string textOr(const uie::EncodableValue& element, const char* fallback) {
  // Only a null takes the fallback; an integer 5 becomes "5".
  return element.IsNull() ? std::string(fallback) : textForm(element);
}

}  // namespace

std::string textForm(const uie::EncodableValue& value) {
  if (value.IsNull()) return "null";
  if (const auto* flag = value.get_if<bool>()) return *flag ? "true" : "false";
  int64_t integer = 0;
  // Integers are tried before doubles, so whole numbers print without a decimal point.
  if (value.ReadInteger(integer)) return std::to_string(integer);
  if (const auto* real = value.get_if<double>()) return doubleText(*real);
  if (const auto* text = value.get_if<std::string>()) return *text;
  std::string out;
  if (const auto* list = value.get_if<uie::EncodableList>()) {
    for (const auto& element : *list) out += (out.empty() ? "" : ", ") + textForm(element);
    return "[" + out + "]";
  }
  for (const auto& [key, member] : *value.get_if<uie::EncodableMap>())
    out += (out.empty() ? "" : ", ") + textForm(key) + ": " + textForm(member);
  return "{" + out + "}";
}

std::optional<V2RayStatus> V2RayStatus::fromEvent(const uie::EncodableValue& event) {
  if (event.IsNull()) return std::nullopt;
  const auto* list = event.get_if<uie::EncodableList>();
  if (list == nullptr) throw std::invalid_argument("status event is not a list: " + textForm(event));
  // A short list yields no status rather than an exception, unlike a value that is not a list.
  if (list->size() < 6) return std::nullopt;
  const auto& e = *list;
  return V2RayStatus{textOr(e[0], "00:00:00"), countOf(e[1]), countOf(e[2]),
                     countOf(e[3]),           countOf(e[4]), textOr(e[5], "DISCONNECTED")};
}

}  // namespace qel
