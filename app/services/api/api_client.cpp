/*
 * Exposes backend endpoints as coroutine calls over a shared Pipeline that holds the HTTP client,
 * addresses, auth provider and device identity. Each method shapes its JSON body and picks an
 * authenticated or anonymous get or post. Some then post-process the reply, saving mirror
 * addresses from the subscription or rewriting deeplink replies. Methods that await copy the
 * shared pointer first, so the pipeline stays alive until their request ends. The destructor
 * closes the pipeline's HTTP client.
 */
#include "app/services/api/api_client.h"

#include "app/services/api/api_errors.h"
#include "app/services/api/api_pipeline.h"
#include "app/services/api/app_info.h"
#include "app/services/api/connection_kinds.h"
#include "app/services/api/telegram_link.h"
#include "app/services/async/spawn.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/console/console_line.h"
#include "app/services/errors/error_reporter.h"

namespace qel {
namespace {

// An empty string counts as missing, the same as nullopt, so an empty city or country code adds no
// filter.
bool given(const std::optional<std::string>& value) { return value && !value->empty(); }

// The body of both connection requests, without the region filter.
Json connectionBody(const std::string& subscriptionId, const std::string& networkType, Json deviceInfo) {
  return Json{{"subscription_id", subscriptionId},
              {"json", true},
              {"network_type", networkType},
              {"ip_address", "1.1.1.1"},
              {"device_info", std::move(deviceInfo)}};
}

// Errors while parsing mirrors are logged and reported in the background but never reach the
// caller, so a malformed mirrors block still lets getSubscription return its reply.
void saveMirrors(ApiClient::Pipeline& pipeline, const Json& reply) {
  try {
    // When saveMirrorsFrom yields nothing, nothing is logged.
    if (const auto saved = pipeline.addresses().saveMirrorsFrom(reply))
      consoleLine("[API] Saved mirrors: regular=" + std::to_string(saved->regular) +
                  " whitelist=" + std::to_string(saved->whitelist));
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    consoleLine("[API] Failed to parse mirrors block: " + errorText(error));
    spawn(ErrorReporter::instance().captureException(error), "ApiClient.saveMirrors");
  }
}

}  // namespace

ApiClient::ApiClient(QelAuthProvider& authProvider, ApiSettings settings)
    : pipeline_(std::make_shared<Pipeline>(authProvider, std::move(settings))) {}

// The pipeline itself may outlive this object, held by coroutines that are still running.
ApiClient::~ApiClient() { pipeline_->http().close(); }

void ApiClient::loadBaseUrl() {
  // addresses() is reached through the Pipeline type, so the stored address does not belong to
  // this client's pipeline alone; nothing is set when none was stored.
  if (const auto stored = Pipeline::addresses().baseUrl()) pipeline_->setBaseUrl(*stored);
}

// Any check of the address happens in the pipeline; the change-connection sheet catches
// std::invalid_argument from this call.
void ApiClient::setBaseUrl(const std::string& url) { pipeline_->setBaseUrl(url); }

const std::string& ApiClient::baseUrl() const { return pipeline_->baseUrl(); }

const ConnectivityNotifier& ApiClient::connectivity() const { return pipeline_->connectivity(); }

std::string ApiClient::getDeviceName() { return pipeline_->identity().name; }

std::vector<std::pair<std::string, std::string>> ApiClient::deviceDiagnostics() {
  const DeviceIdentity& id = pipeline_->identity();
  // "app" and "os" always come first, then the identity fields in a fixed order; empty optional
  // fields are skipped, but the fingerprint is added even when empty.
  std::vector<std::pair<std::string, std::string>> map = {{"app", AppInfo::fullVersion()}, {"os", "Windows"}};
  const auto optional = [&](const char* key, const std::string& value) {
    if (!value.empty()) map.emplace_back(key, value);
  };
  optional("os_version", id.osVersion);
  optional("device_name", id.name);
  optional("device_model", id.model);
  optional("device_vendor", id.vendor);
  map.emplace_back("fingerprint", id.fingerprint);
  optional("user_agent", id.userAgent);
  return map;
}

Json ApiClient::buildNativeSupervisorContext() {
  const DeviceIdentity& id = pipeline_->identity();
  Json context{{"base_url", pipeline_->baseUrl()},
               {"device_fingerprint", id.fingerprint},
               {"app_version", AppInfo::fullVersion()},
               {"user_agent", id.userAgent},
               {"device_info", deviceInfo(id)}};
  // Added only when the auth provider has a user id, so the context may lack "user_id".
  if (const auto userId = pipeline_->auth().getUserId()) context["user_id"] = *userId;
  return context;
}

QCoro::Task<Json> ApiClient::getUserProfile() { return pipeline_->authenticatedGet("/v1/auth/profile"); }

QCoro::Task<Json> ApiClient::getAvailableRegions() { return pipeline_->authenticatedGet("/v1/connection/regions"); }

QCoro::Task<Json> ApiClient::getSubscription() {
  // The copy keeps the pipeline alive across the await even if this ApiClient is destroyed
  // meanwhile.
  const auto pipeline = pipeline_;
  Json reply = co_await pipeline->authenticatedGet("/v1/subscription");
  saveMirrors(*pipeline, reply);
  co_return reply;
}

QCoro::Task<Json> ApiClient::getTariffs() {
  const auto pipeline = pipeline_;
  // The lambda makes a fresh withRetry task each time it is invoked, so every invocation by
  // withFallback starts the tariffs request anew.
  JsonCall call = [pipeline] { return withRetry([pipeline] { return pipeline->tariffs(); }); };
  co_return co_await pipeline->withFallback(std::move(call));
}

QCoro::Task<Json> ApiClient::purchaseSubscription(std::string email, std::string tariffId) {
  return pipeline_->authenticatedPost(
      "/v1/subscription/purchase/",
      Json{{"tariffId", tariffId}, {"email", email}, {"paymentSystem", ""}, {"promoCode", ""}}, false);
}

QCoro::Task<Json> ApiClient::getAutoConnection(std::string subscriptionId) {
  const auto pipeline = pipeline_;
  // The network type is read from the current connection kinds when the call starts and is logged;
  // the manual and session calls read it the same way without logging.
  const std::string networkType = networkTypeOf(currentConnectionKinds());
  consoleLine("[API] Detected network type: " + networkType);
  co_return co_await pipeline->authenticatedPost(
      "/v1/connection/auto", connectionBody(subscriptionId, networkType, deviceInfo(pipeline->identityIfFilled())),
      false);
}

QCoro::Task<Json> ApiClient::getManualConnection(std::string subscriptionId, std::optional<std::string> city,
                                                 std::optional<std::string> countryCode) {
  const auto pipeline = pipeline_;
  const std::string networkType = networkTypeOf(currentConnectionKinds());
  Json body = connectionBody(subscriptionId, networkType, deviceInfo(pipeline->identityIfFilled()));
  // Example: country "DE" and no city give fields ["country_code"] and value
  // {"country_code":"DE"}; with both given, country_code comes before city. With neither, the body
  // has no region_filter key.
  if (given(countryCode) || given(city)) {
    Json fields = Json::array();
    Json value = Json::object();
    if (given(countryCode)) {
      fields.push_back("country_code");
      value["country_code"] = *countryCode;
    }
    if (given(city)) {
      fields.push_back("city");
      value["city"] = *city;
    }
    body["region_filter"] = Json{{"fields", fields}, {"value", value}};
  }
  co_return co_await pipeline->authenticatedPost("/v1/connection/manual", std::move(body), false);
}

QCoro::Task<std::optional<std::string>> ApiClient::createConnectionSession(std::string nodeId,
                                                                           std::string subscriptionId) {
  const auto pipeline = pipeline_;
  const std::string networkType = networkTypeOf(currentConnectionKinds());
  const Json body{{"subscription_id", subscriptionId},
                  {"node_id", nodeId},
                  {"network_type", networkType},
                  {"device_info", deviceInfo(pipeline->identityIfFilled())}};
  const Json reply = co_await pipeline->authenticatedPost("/v1/connection/session/create", body, false);
  // Accepts the session either under an object "result" or at the top level of the reply.
  const Json& data = reply.contains("result") && reply.at("result").is_object() ? reply.at("result") : reply;
  // A missing or wrongly typed level yields nullopt instead of throwing, so a reply without a
  // string session_id just means no session.
  if (!data.contains("session") || !data.at("session").is_object()) co_return std::nullopt;
  const Json& session = data.at("session");
  if (!session.contains("session_id") || !session.at("session_id").is_string()) co_return std::nullopt;
  co_return session.at("session_id").get<std::string>();
}

QCoro::Task<void> ApiClient::sendAnalyticsEvent(Json event) {
  const auto pipeline = pipeline_;
  Json body{{"event", std::move(event)}};
  // Any failure of the post is caught and only logged, so this call completes normally for the
  // analytics service.
  std::exception_ptr error;
  try {
    co_await pipeline->authenticatedPost("/v1/analytics/save", std::move(body), true);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) consoleLine("[API] Analytics event dropped after retries: " + errorText(error));
}

QCoro::Task<Json> ApiClient::registerPushToken(std::string pushToken) {
  // The hardware id sent is the device fingerprint, and the push platform is fixed.
  const Json body{{"hardware_id", pipeline_->identity().fingerprint},
                  {"push_token", pushToken},
                  {"push_platform", "UNSPECIFIED"}};
  return pipeline_->authenticatedPost("/v1/devices/push-token", body, false);
}

QCoro::Task<Json> ApiClient::checkAppVersion(std::string currentVersion) {
  // The platform is fixed to "windows", and the request is sent without authentication.
  return pipeline_->anonymousPost("/v1/app/version-check",
                                  Json{{"platform", "windows"}, {"current_version", currentVersion}}, true);
}

// The email, deeplink and subscribe calls each have an anonymous and an authenticated twin that
// differ only in the pipeline call used.
QCoro::Task<Json> ApiClient::requestEmailCode(std::string email) {
  return pipeline_->anonymousPost("/v1/auth/email/code/request", Json{{"email", email}}, false);
}

QCoro::Task<Json> ApiClient::requestEmailCodeAuthenticated(std::string email) {
  return pipeline_->authenticatedPost("/v1/auth/email/code/request", Json{{"email", email}}, false);
}

QCoro::Task<Json> ApiClient::exchangeEmailCode(std::string challengeId, std::string code) {
  return pipeline_->anonymousPost("/v1/auth/email/code/exchange",
                                  Json{{"challenge_id", challengeId}, {"code", code}}, false);
}

QCoro::Task<Json> ApiClient::exchangeEmailCodeAuthenticated(std::string challengeId, std::string code) {
  return pipeline_->authenticatedPost("/v1/auth/email/code/exchange",
                                      Json{{"challenge_id", challengeId}, {"code", code}}, false);
}

QCoro::Task<Json> ApiClient::createDeeplinkSession() {
  const auto pipeline = pipeline_;
  Json reply = co_await pipeline->anonymousPost("/v1/auth/telegram/session", std::nullopt, false);
  // The reply is rewritten in place with the configured link host before it is returned.
  rewriteDeeplinkReply(reply, pipeline->settings().telegramLinkHost);
  co_return reply;
}

QCoro::Task<Json> ApiClient::createDeeplinkSessionAuthenticated() {
  const auto pipeline = pipeline_;
  Json reply = co_await pipeline->authenticatedPost("/v1/auth/telegram/session", std::nullopt, false);
  rewriteDeeplinkReply(reply, pipeline->settings().telegramLinkHost);
  co_return reply;
}

// The caller supplies the HTTP client used for the subscription; the flag tells the pipeline
// whether to authenticate.
QCoro::Task<Json> ApiClient::subscribeToSession(std::string sessionId, std::shared_ptr<HttpClient> client) {
  return pipeline_->subscribe(std::move(sessionId), std::move(client), false);
}

QCoro::Task<Json> ApiClient::subscribeToSessionAuthenticated(std::string sessionId,
                                                             std::shared_ptr<HttpClient> client) {
  return pipeline_->subscribe(std::move(sessionId), std::move(client), true);
}

// The token to log out is passed in, not read from the auth provider.
QCoro::Task<void> ApiClient::logoutWithToken(std::string accessToken) {
  return pipeline_->logout(std::move(accessToken));
}

QCoro::Task<Json> ApiClient::requestAccountDeletion(std::string email) {
  return pipeline_->authenticatedPost("/v1/auth/account-deletion/request", Json{{"email", email}}, false);
}

QCoro::Task<Json> ApiClient::confirmAccountDeletion(std::string challengeId, std::string code) {
  return pipeline_->authenticatedPost("/v1/auth/account-deletion/confirm",
                                      Json{{"challenge_id", challengeId}, {"code", code}}, false);
}

QCoro::Task<Json> ApiClient::refreshToken(std::string refreshToken) {
  return pipeline_->refreshTokenCall(std::move(refreshToken));
}

QCoro::Task<std::optional<std::string>> ApiClient::uploadLogs(std::string description, std::string content,
                                                              std::optional<std::string> sessionId) {
  return pipeline_->upload(std::move(description), std::move(content), std::move(sessionId));
}

}  // namespace qel
