// Stored numbers that another writer may have written as fractions.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qel {

// Any JSON number, taken toward zero as a whole number; std::runtime_error
// naming `what` for anything else, a number outside the 64-bit range
// included.
int64_t wholeNumber(const nlohmann::json& value, const std::string& what);
int64_t wholeNumber(const nlohmann::ordered_json& value, const std::string& what);

}  // namespace qel
