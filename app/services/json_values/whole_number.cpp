/*
 * Reads a JSON number as int64_t for both JSON types, cutting fractions toward zero and throwing
 * std::runtime_error, with the caller's label, for a non-number or a value outside int64_t.
 */
#include "app/services/json_values/whole_number.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qel {
namespace {

template <typename J>
int64_t truncated(const J& value, const std::string& what) {
  const auto outOfRange = [&] { return std::runtime_error(what + " is out of range: " + value.dump()); };
  // Unsigned values above INT64_MAX, such as 2^63, are refused before the cast could wrap.
  if (value.is_number_unsigned()) {
    if (value.template get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw outOfRange();
    return static_cast<int64_t>(value.template get<uint64_t>());
  }
  if (value.is_number_integer()) return value.template get<int64_t>();
  if (!value.is_number()) throw std::runtime_error(what + " is not a number: " + value.dump());
  // -2^63 is exact as a double; 2^63 is the first value past the range.
  const double whole = std::trunc(value.template get<double>());
  // Written in negated form so that NaN, whose comparisons are all false, is refused too; 2.9
  // gives 2 and -2.9 gives -2.
  if (!(whole >= -0x1p63 && whole < 0x1p63)) throw outOfRange();
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t wholeNumber(const nlohmann::json& value, const std::string& what) { return truncated(value, what); }

int64_t wholeNumber(const nlohmann::ordered_json& value, const std::string& what) {
  return truncated(value, what);
}

}  // namespace qel
