/*
 * Stores probe results in the preferences store as JSON text: "ts" holds the write time in epoch
 * milliseconds, and "r" holds one {"id", "ok", "p"?} per result. Reading matches each stored id
 * against the constructor's target list. read() turns every exception into a console line and
 * none, so callers never see a damaged value. write() throws when the store fails; writeOrPrint()
 * prints instead.
 */
#include "app/services/probe/availability_cache.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/json_values/whole_number.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

using nlohmann::json;

// One stored element; none for a target this build does not know.
std::optional<ProbeResult> decodeResult(const json& element, const std::vector<ProbeTarget>& targets) {
  // A missing or non-text id throws, which fails the whole read, whereas an unknown id only drops
  // this element.
  if (!element.is_object() || !element.contains("id") || !element["id"].is_string())
    throw std::runtime_error("element without a text id");
  const std::string id = element["id"].get<std::string>();
  const auto target = std::find_if(targets.begin(), targets.end(), [&](const ProbeTarget& t) { return t.id == id; });
  // Ids of targets this list does not hold are skipped rather than rejected.
  if (target == targets.end()) return std::nullopt;
  if (!element.contains("ok") || !element["ok"].is_boolean()) throw std::runtime_error("\"ok\" of " + id + " is not a boolean");
  // The name, url and color come from the current target list, not from storage.
  ProbeResult result{*target, element["ok"].get<bool>() ? ProbeStatus::ok : ProbeStatus::unreachable, std::nullopt};
  // An absent or null "p" leaves the latency as none.
  if (auto p = element.find("p"); p != element.end() && !p->is_null()) result.latencyMs = wholeNumber(*p, "\"p\"");
  return result;
}

}  // namespace

bool AvailabilityCacheEntry::isFresh() const { return age() < kFreshFor; }

Millis AvailabilityCacheEntry::age() const {
  const std::optional<TimePoint> writtenAt = storedTime(timestampMs);
  // A stamp that storedTime() cannot turn into a time gives the largest age, so that entry is
  // never fresh.
  if (!writtenAt) return Millis::max();
  return std::chrono::duration_cast<Millis>(Scheduler::current().now() - *writtenAt);
}

AvailabilityCache::AvailabilityCache(Preferences& preferences, std::vector<ProbeTarget> targets,
                                     DebugLogService* log)
    : preferences_(preferences), targets_(std::move(targets)), log_(log ? *log : DebugLogService::instance()) {}

std::optional<AvailabilityCacheEntry> AvailabilityCache::read() const {
  try {
    const std::optional<std::string> text = preferences_.getString(kKey);
    if (!text || text->empty()) return std::nullopt;
    const json stored = json::parse(*text);
    if (!stored.is_object() || !stored.contains("ts") || !stored.contains("r") || !stored["r"].is_array())
      throw std::runtime_error("not a cache object");
    AvailabilityCacheEntry entry;
    entry.timestampMs = wholeNumber(stored["ts"], "\"ts\"");
    for (const json& element : stored["r"])
      if (auto result = decodeResult(element, targets_)) entry.results.push_back(std::move(*result));
    // An entry whose every element named an unknown target counts as absent.
    if (entry.results.empty()) return std::nullopt;
    // Only a fresh entry is logged as served from cache; a stale one is returned silently. The
    // minutes are truncated, so an age of 90 min 59 s logs 90.
    if (entry.isFresh()) {
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(entry.age()).count();
      log_.log("PROBE", "servedFromCache ageMin=" + std::to_string(minutes));
    }
    return entry;
  } catch (const std::exception& error) {
    consoleLine(std::string("[AvailabilityCache] read failed: ") + error.what());
  }
  return std::nullopt;
}

void AvailabilityCache::write(const std::vector<ProbeResult>& results) {
  // ordered_json keeps keys in insertion order, so the stored text reads id, ok, p.
  nlohmann::ordered_json elements = nlohmann::ordered_json::array();
  for (const ProbeResult& result : results) {
    nlohmann::ordered_json element;
    element["id"] = result.target.id;
    element["ok"] = result.status == ProbeStatus::ok;
    // Latency is written only when present, and read() takes its absence as none.
    if (result.latencyMs) element["p"] = *result.latencyMs;
    elements.push_back(std::move(element));
  }
  nlohmann::ordered_json stored;
  // This write time in epoch milliseconds is what age() later compares with the scheduler's now.
  stored["ts"] = nowMsSinceEpoch();
  stored["r"] = std::move(elements);
  preferences_.setString(kKey, stored.dump());
}

void AvailabilityCache::writeOrPrint(const std::vector<ProbeResult>& results) {
  try {
    write(results);
  } catch (const std::exception& error) {
    consoleLine(std::string("[AvailabilityCache] write failed: ") + error.what());
  }
}

void AvailabilityCache::clear() { preferences_.remove(kKey); }

}  // namespace qel
