// Push-token registration. No push token source exists on this platform
// and no push message is handled, so the service only keeps the backend
// client it is given and answers the permission request with none.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

namespace qel {

class ApiClient;
class Preferences;

class PushService {
 public:
  static constexpr const char* kPrePermissionShownKey = "notifications_pre_permission_shown_v1";

  // Over the process's preferences store.
  static PushService& instance();
  explicit PushService(Preferences& preferences);

  void attachApiClient(ApiClient& client);
  // The owner lets go of its client before it destroys it.
  void detachApiClient(const ApiClient& client);
  // The push token; none at once here.
  QCoro::Task<std::optional<std::string>> requestPermissionAndStart();
  // Remembers that the notifications prompt was answered.
  void markPrePermissionDismissed();

 private:
  Preferences& preferences_;
  ApiClient* client_ = nullptr;
};

}  // namespace qel
