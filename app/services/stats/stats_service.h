// The local history of tunnel sessions and its totals per period. Kept in
// the preferences store under "qel.stats.sessions.v1" as a JSON array of the
// newest 2000 sessions, oldest first; nothing is sent anywhere.
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/stats/stats_aggregate.h"
#include "app/services/stats/stats_session.h"

namespace qel {

class Preferences;

class StatsService : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kSessionsKey = "qel.stats.sessions.v1";
  static constexpr size_t kStoredSessions = 2000;

  // Over the process's preferences store.
  static StatsService& instance();
  explicit StatsService(Preferences& preferences);

  // Every operation loads the stored history first, once per process. A
  // failing store throws; the next operation tries the load again.

  // Closes an open session at now and opens a new one with the label.
  void recordConnect(std::optional<std::string> serverLabel);
  void recordDisconnect();
  // Raises the open session's counters to these totals; stored with the
  // next record.
  void setCurrentSessionDirectionBytes(int64_t downloaded, int64_t uploaded);

  // Totals of the sessions in the period, in local time.
  StatsAggregate aggregate(StatsPeriod period);

 Q_SIGNALS:
  // After every connect and disconnect record.
  void changed();

 private:
  void ensureLoaded();
  void persist();

  Preferences& preferences_;
  std::vector<StatsSession> sessions_;  // oldest first, never trimmed here
  std::optional<size_t> current_;       // index into sessions_
  bool loaded_ = false;
};

}  // namespace qel
