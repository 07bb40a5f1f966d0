// One offer of the backend's tariff list, and how its price and duration
// read on a card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/services/api/reply_reader.h"

namespace qel {

struct TariffInfo {
  std::string id;
  std::string name;
  int64_t durationDays = 0;
  int64_t price = 0;          // whole roubles
  int64_t originalPrice = 0;  // the price before discount; the price when none is given

  // None for an item that is not an object; a member that is missing or of
  // another type takes its default.
  static std::optional<TariffInfo> fromJson(const Json& item);

  bool isDiscounted() const { return price < originalPrice; }
  // The discount in whole percent, rounded up, computed on integers so that
  // 1000 -> 450 reads 55 and never 56.
  int64_t discountPercent() const;
};

// "990 ₽", "1 990 ₽", "129 900 ₽".
std::string _formatPrice(int64_t price);
// "7 дней", "1 месяц", "3 месяца", "12 месяцев", "1 год", "2 года", "5 лет".
std::string _formatDuration(int64_t days);

}  // namespace qel
