/*
 * Keeps the region list as a refreshing cache over the preferences store. fetch asks the backend
 * and turns its reply into a JSON array of region entries. publish rebuilds regions_ from such an
 * array and emits regionsChanged. refreshing mirrors a running refresh in loading_ and emits
 * loadingChanged.
 */
#include "app/services/profile/regions_service.h"

#include "app/services/api/api_client.h"
#include "app/services/storage/preferences.h"

namespace qel {

RegionsService& RegionsService::instance() {
  // Made on the first call and never destroyed.
  static RegionsService* service = new RegionsService(Preferences::instance());
  return *service;
}

RegionsService::RegionsService(Preferences& preferences)
    : RefreshingCache(preferences, {kValueKey, kTimestampKey, "[REGIONS]", Json::value_t::array}) {}

QCoro::Task<Json> RegionsService::fetch(ApiClient& client) {
  auto asking = client.getAvailableRegions();
  const Json reply = co_await std::move(asking);
  Json stored = Json::array();
  for (const RegionEntry& region : regionsFromReply(reply)) stored.push_back(region.toJson());
  co_return stored;
}

void RegionsService::publish(const Json& stored) {
  std::vector<RegionEntry> regions;
  for (const Json& element : stored)
    if (element.is_object()) regions.push_back(RegionEntry::fromJson(element));
  regions_ = std::move(regions);
  Q_EMIT regionsChanged();
}

void RegionsService::refreshing(bool running) {
  loading_ = running;
  Q_EMIT loadingChanged();
}

}  // namespace qel
