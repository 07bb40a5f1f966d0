/*
 * Binds the profile to RefreshingCache. fetch turns the backend reply into the stored JSON form,
 * and publish parses that form into profile_ and signals the change.
 */
#include "app/services/profile/profile_cache_service.h"

#include "app/services/api/api_client.h"
#include "app/services/storage/preferences.h"

namespace qel {

ProfileCacheService& ProfileCacheService::instance() {
  // The heap instance is never deleted, so it stays usable for the whole process.
  static ProfileCacheService* service = new ProfileCacheService(Preferences::instance());
  return *service;
}

ProfileCacheService::ProfileCacheService(Preferences& preferences)
    : RefreshingCache(preferences, {kValueKey, kTimestampKey, "[PROFILE]", Json::value_t::object}) {}

void ProfileCacheService::invalidate() {
  // Cleared and signalled before forget(). forget() then moves the generation on, so a fetch still
  // running has its result discarded.
  profile_.reset();
  Q_EMIT profileChanged();
  forget();
}

QCoro::Task<Json> ProfileCacheService::fetch(ApiClient& client) {
  auto asking = client.getUserProfile();
  const Json reply = co_await std::move(asking);
  co_return ProfileData::fromReply(reply).toJson();
}

void ProfileCacheService::publish(const Json& stored) {
  profile_ = ProfileData::fromJson(stored);
  Q_EMIT profileChanged();
}

}  // namespace qel
