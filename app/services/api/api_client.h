// The application's only road to the backend: an HTTPS JSON API at a base
// URL. Every operation runs through one pipeline: identity headers, the
// request journal, the bearer token with one shared refresh after a 401,
// retry where a call may be repeated, and fail-over to the stored mirrors
// with the reachability state `connectivity`.
//
// The object owns its HTTP client; destroying it aborts the calls still
// running, which then end with RequestAbortedException and change nothing.
#pragma once

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/api/api_settings.h"
#include "app/services/api/connectivity_state.h"
#include "app/services/api/reply_reader.h"

namespace qel {

class HttpClient;
class QelAuthProvider;

class ApiClient {
 public:
  explicit ApiClient(QelAuthProvider& authProvider, ApiSettings settings = {});
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // Adopts the stored base URL override, when there is one.
  void loadBaseUrl();
  // A non-empty URL becomes the base URL and is stored (std::invalid_argument
  // when it is not https, or carries user-info, and nothing changes); an
  // empty one restores the default and removes the override and the
  // whitelist flag.
  void setBaseUrl(const std::string& url);
  const std::string& baseUrl() const;

  const ConnectivityNotifier& connectivity() const;

  std::string getDeviceName();
  // "app", "os", "os_version", "device_name", "device_model",
  // "device_vendor", "fingerprint", "user_agent" (the optional ones only
  // when not empty).
  std::vector<std::pair<std::string, std::string>> deviceDiagnostics();
  // "base_url", "device_fingerprint", "app_version", "user_agent",
  // "device_info" and, with a stored user id, "user_id".
  Json buildNativeSupervisorContext();

  // Account and subscription.
  QCoro::Task<Json> getUserProfile();
  QCoro::Task<Json> getAvailableRegions();
  // Stores the mirror lists the reply carries.
  QCoro::Task<Json> getSubscription();
  // A JSON array; sent with the token when one is stored.
  QCoro::Task<Json> getTariffs();
  QCoro::Task<Json> purchaseSubscription(std::string email, std::string tariffId);

  // Connection nodes and sessions.
  QCoro::Task<Json> getAutoConnection(std::string subscriptionId);
  // A "region_filter" goes along when a country code or a city is given.
  QCoro::Task<Json> getManualConnection(std::string subscriptionId, std::optional<std::string> city,
                                        std::optional<std::string> countryCode);
  // The session id, or none.
  QCoro::Task<std::optional<std::string>> createConnectionSession(std::string nodeId,
                                                                  std::string subscriptionId);

  // Never fails: a lost event is only printed.
  QCoro::Task<void> sendAnalyticsEvent(Json event);
  QCoro::Task<Json> registerPushToken(std::string pushToken);
  QCoro::Task<Json> checkAppVersion(std::string currentVersion);

  // Sign-in, anonymous and for a signed-in user.
  QCoro::Task<Json> requestEmailCode(std::string email);
  QCoro::Task<Json> requestEmailCodeAuthenticated(std::string email);
  QCoro::Task<Json> exchangeEmailCode(std::string challengeId, std::string code);
  QCoro::Task<Json> exchangeEmailCodeAuthenticated(std::string challengeId, std::string code);
  // The reply, its Telegram link rewritten to a web link.
  QCoro::Task<Json> createDeeplinkSession();
  QCoro::Task<Json> createDeeplinkSessionAuthenticated();
  // The long poll of the Telegram sign-in, on the caller's client (closing
  // it aborts the wait, and a closed one is not used again after a mirror
  // switch) or, without one, on a client of its own.
  QCoro::Task<Json> subscribeToSession(std::string sessionId, std::shared_ptr<HttpClient> client = nullptr);
  // The same wait for a signed-in user's Telegram link.
  QCoro::Task<Json> subscribeToSessionAuthenticated(std::string sessionId,
                                                    std::shared_ptr<HttpClient> client = nullptr);
  // With the given token, not the stored one; never fails.
  QCoro::Task<void> logoutWithToken(std::string accessToken);
  QCoro::Task<Json> requestAccountDeletion(std::string email);
  QCoro::Task<Json> confirmAccountDeletion(std::string challengeId, std::string code);
  QCoro::Task<Json> refreshToken(std::string refreshToken);

  // Multipart upload of a log text; success is 201 only. The upload id, or
  // none.
  QCoro::Task<std::optional<std::string>> uploadLogs(std::string description, std::string content,
                                                     std::optional<std::string> sessionId);

  class Pipeline;

 private:
  std::shared_ptr<Pipeline> pipeline_;
};

}  // namespace qel
