/*
 * Parses one tariff offer from JSON with lenient defaults, and formats prices and durations as
 * Russian card text.
 */
#include "app/widgets/tariff_selector/tariff_info.h"

#include <QString>

#include "app/services/json_values/whole_number.h"
#include "app/shell/shell_strings.h"

namespace qel {
namespace {

int64_t numberOr(const Json& item, const char* key, int64_t fallback) {
  const auto found = item.find(key);
  // A missing or non-numeric member takes the fallback; any number goes through wholeNumber.
  if (found == item.end() || !found->is_number()) return fallback;
  return wholeNumber(*found, key);
}

std::string textOr(const Json& item, const char* key) {
  const auto found = item.find(key);
  return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The count's word for "year" or "month": one, two to four, or many.
std::string counted(int64_t n, const char* one, const char* few, const char* many) {
  // Only exactly 1 takes the singular: 3 -> few, 5 or 11 -> many.
  const char* word = n == 1 ? one : (n >= 2 && n <= 4 ? few : many);
  return std::to_string(n) + " " + word;
}

}  // namespace

std::optional<TariffInfo> TariffInfo::fromJson(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  TariffInfo tariff;
  tariff.id = textOr(item, "id");
  tariff.name = textOr(item, "name");
  tariff.durationDays = numberOr(item, "duration_days", 0);
  tariff.price = numberOr(item, "price", 0);
  // Defaults to the price, so an offer without an original price is not discounted.
  tariff.originalPrice = numberOr(item, "original_price", tariff.price);
  return tariff;
}

int64_t TariffInfo::discountPercent() const {
  if (!isDiscounted() || originalPrice <= 0) return 0;
  // 128-bit so the difference and its ×100 cannot overflow int64.
  const __int128 off = static_cast<__int128>(originalPrice) - price;
  // Ceiling division: 1000 -> 450 gives off 550 and (55000+999)/1000 = 55.
  return static_cast<int64_t>((off * 100 + originalPrice - 1) / originalPrice);
}

std::string _formatPrice(int64_t price) {
  // Negated in unsigned arithmetic so even the smallest int64 has a representable magnitude.
  const uint64_t magnitude = price < 0 ? 0 - static_cast<uint64_t>(price) : static_cast<uint64_t>(price);
  const std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space before each group of three counted from the right: "1990" gets one at i=1, since
    // 4-1=3, giving "1 990".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return (price < 0 ? "-" : "") + grouped + " ₽";
}

std::string _formatDuration(int64_t days) {
  // Whole years, else whole months, else days: 400 -> "1 год", 90 -> "3 месяца", 7 -> days with
  // the lower-cased _daysWord.
  if (days >= 365) return counted(days / 365, "год", "года", "лет");
  if (days >= 30) return counted(days / 30, "месяц", "месяца", "месяцев");
  return std::to_string(days) + " " + ShellStrings::_daysWord(days).toLower().toStdString();
}

}  // namespace qel
