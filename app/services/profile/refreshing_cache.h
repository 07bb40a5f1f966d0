// What the profile and regions caches share: a copy of the last fetched
// value with its fetch time in the preferences store, staleness after three
// hours (at once for a stored time that is no time, see storedTime()), a
// refresh every three hours, and refreshes that never overlap. A refresh
// failure is printed and leaves the previous value in place.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/services/api/reply_reader.h"
#include "app/services/async/scheduler.h"

namespace qel {

class ApiClient;
class Preferences;

class RefreshingCache {
 public:
  static constexpr std::chrono::hours kMaxAge{3};

  struct Keys {
    const char* value;      // the stored form as JSON text
    const char* timestamp;  // the fetch time, epoch milliseconds
    const char* tag;        // console tag, "[PROFILE]"
    Json::value_t shape;    // what the stored text must parse to
  };

  RefreshingCache(Preferences& preferences, Keys keys);
  virtual ~RefreshingCache();
  RefreshingCache(const RefreshingCache&) = delete;
  RefreshingCache& operator=(const RefreshingCache&) = delete;

  // Keeps the client; the first call after start (or after forget()) loads
  // the stored copy. Refreshes now when there is no value or it is stale,
  // and every three hours from now on.
  void init(ApiClient& client);
  // The owner lets go of its client before it destroys it: from then on a
  // refresh (the timer's included) does nothing until the next init().
  void detachApiClient(const ApiClient& client);
  // Refreshes and waits for it when stale.
  QCoro::Task<void> refreshIfStale();
  // Nothing when a refresh runs or no client was given.
  QCoro::Task<void> refresh();
  bool isStale() const;

 protected:
  // The fetched value in its stored form; throws when the reply is not
  // understood.
  virtual QCoro::Task<Json> fetch(ApiClient& client) = 0;
  // Shows a value in its stored form.
  virtual void publish(const Json& stored) = 0;
  virtual bool hasValue() const = 0;
  virtual void refreshing(bool running);

  // Stops the timer, forgets the value's time and the stored copy, and
  // drops the result of a refresh still running.
  void forget();

 private:
  void loadStored();
  void store(const Json& stored);

  Preferences& preferences_;
  Keys keys_;
  ApiClient* client_ = nullptr;
  std::unique_ptr<Timer> timer_;
  bool loaded_ = false;
  bool refreshing_ = false;
  std::optional<TimePoint> fetchedAt_;
  // Moves on at forget(), so that a refresh begun before it drops its result.
  uint64_t generation_ = 0;
  // A refresh that resumes after the cache is gone touches nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qel
