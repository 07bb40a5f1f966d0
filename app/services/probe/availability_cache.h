// The last probe results, kept in the preferences store under
// "qel.avail.cache.v1" so that a new connect can show them at once. An
// entry is fresh for six hours; a damaged value reads as none, or as the
// part of it that names known targets.
#pragma once

#include <optional>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/probe/probe_result.h"

namespace qel {

class DebugLogService;
class Preferences;

struct AvailabilityCacheEntry {
  static constexpr Millis kFreshFor{21'600'000};

  std::vector<ProbeResult> results;
  int64_t timestampMs = 0;  // epoch milliseconds of the write

  // Younger than six hours, or stamped in the future by up to a day.
  bool isFresh() const;
  // Endless for a stamp that is no time (see storedTime()).
  Millis age() const;
};

class AvailabilityCache {
 public:
  static constexpr const char* kKey = "qel.avail.cache.v1";

  // The targets the stored ids are looked up in.
  explicit AvailabilityCache(Preferences& preferences,
                             std::vector<ProbeTarget> targets = probeTargets(),
                             DebugLogService* log = nullptr);

  // The stored entry, fresh or stale; none when absent or unreadable.
  std::optional<AvailabilityCacheEntry> read() const;
  // Throws when the store fails.
  void write(const std::vector<ProbeResult>& results);
  // The same, for callers that go on whatever the store does: a failure is
  // printed, not thrown.
  void writeOrPrint(const std::vector<ProbeResult>& results);
  void clear();

 private:
  Preferences& preferences_;
  std::vector<ProbeTarget> targets_;
  DebugLogService& log_;
};

}  // namespace qel
