#include "app/services/json_values/whole_number.h"

#include <cmath>
#include <stdexcept>

namespace qel {
namespace {

template <typename J>
int64_t truncated(const J& value, const std::string& what) {
  if (value.is_number_integer()) return value.template get<int64_t>();
  if (!value.is_number()) throw std::runtime_error(what + " is not a number: " + value.dump());
  return static_cast<int64_t>(std::trunc(value.template get<double>()));
}

}  // namespace

int64_t wholeNumber(const nlohmann::json& value, const std::string& what) {
  return truncated(value, what);
}

int64_t wholeNumber(const nlohmann::ordered_json& value, const std::string& what) {
  return truncated(value, what);
}

}  // namespace qel
