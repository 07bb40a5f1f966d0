/*
 * Computes the statistics totals for one period and formats two of them for display.
 * aggregateSessions turns the period into a cutoff in epoch milliseconds, with none for all, and
 * then walks the sessions once. Starts at or after the cutoff count as connections and feed the
 * per-server tallies. Ends at or after it count as disconnections. The span from the clipped start
 * to the end adds duration and the session's bytes. The tallies keep the order in which servers
 * were first seen, so mostCounted breaks ties toward the earliest one.
 */
#include "app/services/stats/stats_aggregate.h"

#include <time.h>

#include <QString>

#include <algorithm>
#include <map>

namespace qel {
namespace {

// Seven and thirty days in milliseconds. Week and month are rolling windows back from now, not
// calendar ones.
constexpr int64_t kWeekMs = 604'800'000;
constexpr int64_t kMonthMs = 2'592'000'000;

// Local midnight at the start of the day of `nowMs`.
int64_t localMidnightMs(int64_t nowMs) {
  time_t seconds = static_cast<time_t>(nowMs / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // With -1, mktime decides whether daylight time applies at that midnight, so a day with an
  // offset change still lands on its own midnight.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * 1000;
}

std::optional<int64_t> cutoffMs(StatsPeriod period, int64_t nowMs) {
  switch (period) {
    case StatsPeriod::today:
      return localMidnightMs(nowMs);
    case StatsPeriod::week:
      return nowMs - kWeekMs;
    case StatsPeriod::month:
      return nowMs - kMonthMs;
    case StatsPeriod::all:
      break;
  }
  return std::nullopt;
}

// The label with the highest count; on a tie the one counted first.
std::optional<std::string> mostCounted(const std::vector<std::pair<std::string, int64_t>>& counts) {
  std::optional<std::string> top;
  // best starts at 0, so an empty list gives none.
  int64_t best = 0;
  for (const auto& [label, count] : counts) {
    if (count > best) {
      best = count;
      top = label;
    }
  }
  return top;
}

}  // namespace

StatsAggregate aggregateSessions(const std::vector<StatsSession>& sessions, StatsPeriod period,
                                 TimePoint now) {
  const int64_t nowMs = std::chrono::duration_cast<Millis>(now.time_since_epoch()).count();
  const std::optional<int64_t> cutoff = cutoffMs(period, nowMs);
  StatsAggregate result;
  std::vector<std::pair<std::string, int64_t>> labelCounts;  // in order of first count
  std::map<std::string, size_t> labelIndex;
  int64_t timed = 0;
  int64_t totalMs = 0;
  for (const StatsSession& session : sessions) {
    if (!cutoff || session.startMs >= *cutoff) {
      ++result.connections;
      if (session.server && !session.server->empty()) {
        auto [it, added] = labelIndex.try_emplace(*session.server, labelCounts.size());
        if (added) labelCounts.emplace_back(*session.server, 0);
        ++labelCounts[it->second].second;
      }
    }
    // An open session counts only as a connection; it adds no disconnection, duration or bytes.
    if (!session.endMs) continue;
    const int64_t end = *session.endMs;
    if (!cutoff || end >= *cutoff) ++result.disconnections;
    // Example: a session from 10:00 to 12:00 with the cutoff at 11:00 counts one hour, yet all of
    // its bytes.
    const int64_t clippedStart = cutoff ? std::max(session.startMs, *cutoff) : session.startMs;
    // A span or a byte count that does not add up within 64 bits is damage:
    // the session is not timed.
    int64_t duration = 0, durations = 0, bytes = 0;
    // A session that ended before the cutoff has its clipped start after its end, and an empty or
    // reversed span fails the same test. Such a session adds neither duration nor bytes.
    if (clippedStart < end && !__builtin_sub_overflow(end, clippedStart, &duration) &&
        !__builtin_add_overflow(totalMs, duration, &durations) &&
        !__builtin_add_overflow(result.totalBytes, session.bytes, &bytes)) {
      ++timed;
      totalMs = durations;
      result.totalBytes = bytes;
    }
  }
  result.totalDuration = Millis(totalMs);
  if (timed > 0)  // halves away from zero
    result.avgDuration = Millis(totalMs / timed + (totalMs % timed * 2 >= timed ? 1 : 0));
  result.topServer = mostCounted(labelCounts);
  return result;
}

std::string formatTraffic(int64_t bytes) {
  if (bytes < 1) return "0";
  constexpr double kKiB = 1024.0, kMiB = 1048576.0, kGiB = 1073741824.0;
  // Example: 1536 bytes is below 1 MiB and prints as 1.5.
  const double value = bytes < kMiB ? bytes / kKiB : bytes < kGiB ? bytes / kMiB : bytes / kGiB;
  // Not printf: the process locale may write a decimal comma.
  return QString::number(value, 'f', 1).toStdString();
}

std::string formatAvgDuration(Millis duration) {
  const int64_t hours = std::chrono::duration_cast<std::chrono::hours>(duration).count();
  // Only the minutes beyond whole hours; seconds are dropped. Example: 65 minutes gives 1 and 5,
  // so "1ч 5м".
  const int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count() - 60 * hours;
  if (hours == 0) return std::to_string(minutes) + "м";
  return std::to_string(hours) + "ч " + std::to_string(minutes) + "м";
}

}  // namespace qel
