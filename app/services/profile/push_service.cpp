/*
 * Holds a non-owning pointer to the backend client and one preference flag. The permission request
 * completes at once with no token.
 */
#include "app/services/profile/push_service.h"

#include "app/services/storage/preferences.h"

namespace qel {

PushService& PushService::instance() {
  static PushService service(Preferences::instance());
  return service;
}

PushService::PushService(Preferences& preferences) : preferences_(preferences) {}

void PushService::attachApiClient(ApiClient& client) { client_ = &client; }

void PushService::detachApiClient(const ApiClient& client) {
  // Only the attached client can detach itself; a call with any other client is ignored.
  if (client_ == &client) client_ = nullptr;
}

QCoro::Task<std::optional<std::string>> PushService::requestPermissionAndStart() { co_return std::nullopt; }

void PushService::markPrePermissionDismissed() { preferences_.setBool(kPrePermissionShownKey, true); }

}  // namespace qel
