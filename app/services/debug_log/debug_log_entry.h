// One line of the debug request log.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/services/async/scheduler.h"

namespace qel {

struct DebugLogEntry {
  TimePoint ts{};
  std::string tsText;  // as stored in the file
  std::string method;
  std::string url;
  std::optional<int64_t> status;
  std::optional<int64_t> dur;
  std::optional<std::string> req;
  std::optional<std::string> res;
  std::optional<std::string> err;

  // Keys "ts", "method", "url", then the optional ones that have a value.
  nlohmann::ordered_json toJson() const;
  // None when "ts" is missing or unparsable or any field has another type.
  static std::optional<DebugLogEntry> fromJson(const nlohmann::json& json);
};

}  // namespace qel
