// One stored tunnel session and its JSON form: "s" start, "e" end, "b"
// bytes, "u" upload, "d" download (epoch milliseconds and byte totals),
// "sv" server label.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qel {

struct StatsSession {
  int64_t startMs = 0;
  std::optional<int64_t> endMs;  // none while open
  int64_t bytes = 0;
  int64_t upload = 0;
  int64_t download = 0;
  std::optional<std::string> server;

  // "s" always; "e" once ended; counters only above 0; "sv" when known.
  nlohmann::ordered_json toJson() const;
  // Any JSON numbers are taken as whole numbers; throws (a std::exception)
  // when "s" is missing or a member has another type.
  static StatsSession fromJson(const nlohmann::json& json);
};

}  // namespace qel
