#include "app/services/stats/stats_service.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/services/console/console_line.h"
#include "app/services/storage/preferences.h"

namespace qel {

StatsService& StatsService::instance() {
  static StatsService* service = new StatsService(Preferences::instance());
  return *service;
}

StatsService::StatsService(Preferences& preferences) : preferences_(preferences) {}

void StatsService::ensureLoaded() {
  if (loaded_) return;
  // A failing store throws from here, before anything is marked loaded.
  const std::optional<std::string> text = preferences_.getString(kSessionsKey);
  std::vector<StatsSession> sessions;
  if (text && !text->empty()) {
    try {
      const nlohmann::json stored = nlohmann::json::parse(*text);
      if (!stored.is_array()) throw std::runtime_error("stored sessions are not a list");
      for (const nlohmann::json& element : stored) {
        if (!element.is_object()) continue;
        // One damaged session costs only itself. Odd times (a start ahead of
        // the clock, an end before the start) are no damage: a clock set
        // wrong and put right makes them, and they count without a span.
        try {
          sessions.push_back(StatsSession::fromJson(element));
        } catch (const std::exception& error) {
          consoleLine(std::string("[StatsService] skipped a damaged session: ") + error.what());
        }
      }
    } catch (const std::exception& error) {
      consoleLine(std::string("[StatsService] failed to decode: ") + error.what());
    }
  }
  // A session the last process left open ran for an unknown time: none.
  if (!sessions.empty() && !sessions.back().endMs) sessions.back().endMs = sessions.back().startMs;
  sessions_ = std::move(sessions);
  loaded_ = true;
}

void StatsService::persist() {
  nlohmann::ordered_json stored = nlohmann::ordered_json::array();
  const size_t first = sessions_.size() > kStoredSessions ? sessions_.size() - kStoredSessions : 0;
  for (size_t i = first; i < sessions_.size(); ++i) stored.push_back(sessions_[i].toJson());
  preferences_.setString(kSessionsKey, stored.dump());
}

void StatsService::recordConnect(std::optional<std::string> serverLabel) {
  ensureLoaded();
  const int64_t now = nowMsSinceEpoch();
  if (current_) sessions_[*current_].endMs = now;
  StatsSession session;
  session.startMs = now;
  session.server = std::move(serverLabel);
  sessions_.push_back(std::move(session));
  current_ = sessions_.size() - 1;
  persist();
  Q_EMIT changed();
}

void StatsService::recordDisconnect() {
  ensureLoaded();
  if (!current_) return;
  sessions_[*current_].endMs = nowMsSinceEpoch();
  current_.reset();
  persist();
  Q_EMIT changed();
}

void StatsService::setCurrentSessionDirectionBytes(int64_t downloaded, int64_t uploaded) {
  if (downloaded <= 0 && uploaded <= 0) return;
  ensureLoaded();
  if (!current_) return;
  StatsSession& session = sessions_[*current_];
  session.upload = std::max(session.upload, uploaded);
  session.download = std::max(session.download, downloaded);
  session.bytes = std::max(session.bytes, session.upload + session.download);
}

StatsAggregate StatsService::aggregate(StatsPeriod period) {
  ensureLoaded();
  return aggregateSessions(sessions_, period, Scheduler::current().now());
}

}  // namespace qel
