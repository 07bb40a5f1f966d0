/*
 * Implements the shared cycle of load, refresh and forget. init loads the stored copy once per
 * sign-in, refreshes when needed and starts a periodic timer. refresh calls the subclass's fetch,
 * then publish and store. While a refresh is suspended, generation_ drops results fetched before
 * forget(), and the weak alive_ stops a resumed refresh from touching a destroyed cache.
 */
#include "app/services/profile/refreshing_cache.h"

#include <exception>

#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/storage/preferences.h"

namespace qel {

RefreshingCache::RefreshingCache(Preferences& preferences, Keys keys) : preferences_(preferences), keys_(keys) {}

RefreshingCache::~RefreshingCache() = default;

void RefreshingCache::refreshing(bool) {}

void RefreshingCache::init(ApiClient& client) {
  client_ = &client;
  if (!loaded_) {
    loaded_ = true;
    loadStored();
  }
  const std::string where = std::string(keys_.tag) + " refresh";
  // A stored copy fetched four hours ago is published at load and then refreshed at once.
  if (!hasValue() || isStale()) spawn(refresh(), where);
  // Assigning replaces any timer held from an earlier init().
  timer_ = Scheduler::current().periodic(kMaxAge, [this, where] { spawn(refresh(), where); });
}

void RefreshingCache::detachApiClient(const ApiClient& client) {
  if (client_ == &client) client_ = nullptr;
}

bool RefreshingCache::isStale() const { return !fetchedAt_ || Scheduler::current().now() - *fetchedAt_ >= kMaxAge; }

QCoro::Task<void> RefreshingCache::refreshIfStale() {
  if (isStale()) co_await refresh();
}

QCoro::Task<void> RefreshingCache::refresh() {
  // refreshing_ makes an overlapping call, the timer's included, return at once.
  if (refreshing_ || !client_) co_return;
  refreshing_ = true;
  refreshing(true);
  const uint64_t generation = generation_;
  const std::weak_ptr<bool> alive = alive_;
  try {
    auto fetching = fetch(*client_);
    const Json value = co_await std::move(fetching);
    // The cache was destroyed while this refresh waited, so no member may be touched.
    if (alive.expired()) co_return;
    // After forget() this result belongs to a signed-out user: drop it.
    if (generation == generation_) {
      // Set before store(), which writes this time as the stored timestamp.
      fetchedAt_ = Scheduler::current().now();
      publish(value);
      store(value);
    }
  } catch (const std::exception& error) {
    if (alive.expired()) co_return;
    consoleLine(std::string(keys_.tag) + " refresh failed: " + error.what());
  }
  // After forget(), refreshing_ was already reset and may belong to a newer refresh, so only a
  // refresh of the same generation clears it.
  if (generation == generation_) {
    refreshing_ = false;
    refreshing(false);
  }
}

void RefreshingCache::forget() {
  timer_.reset();
  fetchedAt_.reset();
  loaded_ = false;
  ++generation_;
  if (refreshing_) {
    refreshing_ = false;
    refreshing(false);
  }
  try {
    preferences_.remove(keys_.value);
    preferences_.remove(keys_.timestamp);
  } catch (const std::exception& error) {
    consoleLine(std::string(keys_.tag) + " cache clear failed: " + error.what());
  }
}

void RefreshingCache::loadStored() {
  try {
    const std::optional<std::string> text = preferences_.getString(keys_.value);
    const std::optional<int64_t> fetchedMs = preferences_.getInt(keys_.timestamp);
    if (!text || !fetchedMs) return;
    // Parsing without exceptions turns bad text into a discarded value. Its type differs from
    // shape, so the next check ignores it.
    const Json value = Json::parse(*text, nullptr, false);
    // A stored value of the wrong kind, such as an array where an object is expected, is ignored
    // as well.
    if (value.type() != keys_.shape) return;
    publish(value);
    fetchedAt_ = storedTime(*fetchedMs);
  } catch (const std::exception& error) {
    consoleLine(std::string(keys_.tag) + " cache read failed: " + error.what());
  }
}

void RefreshingCache::store(const Json& value) {
  try {
    preferences_.setString(keys_.value, value.dump());
    preferences_.setInt(keys_.timestamp, std::chrono::duration_cast<Millis>(fetchedAt_->time_since_epoch()).count());
  } catch (const std::exception& error) {
    consoleLine(std::string(keys_.tag) + " cache write failed: " + error.what());
  }
}

}  // namespace qel
