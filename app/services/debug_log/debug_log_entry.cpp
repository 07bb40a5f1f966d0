/*
 * Converts a debug log entry to and from JSON. Writing puts the three fixed keys first and adds
 * only the optional fields that have values. Reading needs an object with a parsable "ts" string.
 * A missing or null key counts as absent, but a field of the wrong type discards the whole entry.
 */
#include "app/services/debug_log/debug_log_entry.h"

#include "app/services/debug_log/iso_time.h"

namespace qel {
namespace {

// A field of another type fails the whole line.
struct WrongType {};

std::optional<std::string> text(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  // The throw unwinds to fromJson, which then returns none, so one bad field drops the entry
  // instead of just that field.
  if (!found->is_string()) throw WrongType{};
  return found->get<std::string>();
}

std::optional<int64_t> integer(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  // A fractional number such as 12.5 also fails here rather than being truncated.
  if (!found->is_number_integer()) throw WrongType{};
  return found->get<int64_t>();
}

}  // namespace

nlohmann::ordered_json DebugLogEntry::toJson() const {
  nlohmann::ordered_json json{{"ts", tsText}, {"method", method}, {"url", url}};
  if (status) json["status"] = *status;
  if (dur) json["dur"] = *dur;
  if (req) json["req"] = *req;
  if (res) json["res"] = *res;
  if (err) json["err"] = *err;
  return json;
}

std::optional<DebugLogEntry> DebugLogEntry::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::nullopt;
  try {
    DebugLogEntry entry;
    auto ts = text(json, "ts");
    if (!ts) return std::nullopt;
    auto time = parseIso(*ts);
    if (!time) return std::nullopt;
    entry.ts = *time;
    // The stamp's original text is kept so that toJson writes it back exactly as it was read.
    entry.tsText = *ts;
    // A missing method or url becomes an empty string, and the entry is still returned.
    entry.method = text(json, "method").value_or("");
    entry.url = text(json, "url").value_or("");
    entry.status = integer(json, "status");
    entry.dur = integer(json, "dur");
    entry.req = text(json, "req");
    entry.res = text(json, "res");
    entry.err = text(json, "err");
    return entry;
  } catch (const WrongType&) {
    return std::nullopt;
  }
}

}  // namespace qel
