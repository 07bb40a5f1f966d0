// The totals of the stored sessions over one period, and the two texts the
// statistics screen shows them with.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/stats/stats_session.h"

namespace qel {

enum class StatsPeriod { today, week, month, all };

struct StatsAggregate {
  Millis totalDuration{0};
  int64_t totalBytes = 0;
  int64_t connections = 0;
  int64_t disconnections = 0;
  std::optional<Millis> avgDuration;
  std::optional<std::string> topServer;

  bool isEmpty() const { return connections == 0 && disconnections == 0 && totalBytes == 0; }
};

// Sessions started in the period count as connections, sessions ended in it
// as disconnections; the part of a session inside the period counts as
// duration, with all of its bytes. `now` is the end of every period.
StatsAggregate aggregateSessions(const std::vector<StatsSession>& sessions, StatsPeriod period,
                                 TimePoint now);

// bytes in KiB, MiB or GiB (below 1 MiB, below 1 GiB, else) with one
// decimal; "0" below 1. The caller adds the unit word.
std::string formatTraffic(int64_t bytes);
// "5м", "1ч 5м".
std::string formatAvgDuration(Millis duration);

}  // namespace qel
