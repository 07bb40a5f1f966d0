/*
 * Converts one session to and from its short-keyed JSON form. toJson writes only the members that
 * carry something. fromJson reads the same keys back, taking a missing or null "e" or "sv" as
 * absent and a missing counter as 0. A session with zero counters therefore comes back with the
 * same values. Numbers go through wholeNumber, which is given the key name.
 */
#include "app/services/stats/stats_session.h"

#include "app/services/json_values/whole_number.h"

namespace qel {
namespace {

int64_t counter(const nlohmann::json& json, const char* key) {
  auto it = json.find(key);
  return it == json.end() ? 0 : wholeNumber(*it, key);
}

}  // namespace

nlohmann::ordered_json StatsSession::toJson() const {
  nlohmann::ordered_json json;
  json["s"] = startMs;
  if (endMs) json["e"] = *endMs;
  if (bytes > 0) json["b"] = bytes;
  if (upload > 0) json["u"] = upload;
  if (download > 0) json["d"] = download;
  if (server) json["sv"] = *server;
  return json;
}

StatsSession StatsSession::fromJson(const nlohmann::json& json) {
  StatsSession session;
  session.startMs = wholeNumber(json.at("s"), "s");
  if (auto end = json.find("e"); end != json.end() && !end->is_null()) session.endMs = wholeNumber(*end, "e");
  session.bytes = counter(json, "b");
  session.upload = counter(json, "u");
  session.download = counter(json, "d");
  if (auto server = json.find("sv"); server != json.end() && !server->is_null())
    session.server = server->get<std::string>();
  return session;
}

}  // namespace qel
