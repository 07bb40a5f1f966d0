// The request pipeline behind ApiClient: its state and the request forms
// every endpoint runs through. Running calls hold the pipeline, so it
// outlives the ApiClient that made it until they end.
#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/services/api/api_client.h"
#include "app/services/api/backend_address_store.h"
#include "app/services/api/device_identity.h"
#include "app/services/api/mirror_sweep.h"
#include "app/services/api/request_journal.h"
#include "app/services/api/retry_policy.h"
#include "app/services/async/single_flight.h"
#include "app/services/net/http_client.h"

namespace qel {

class ApiClient::Pipeline : public std::enable_shared_from_this<Pipeline> {
 public:
  enum class RefreshOutcome { success, invalidated, transient };

  struct Call {
    QByteArray method;
    std::string path;
    std::optional<Json> body;
    // The client to send on; the pipeline's own when none.
    HttpClient* client = nullptr;
    std::optional<Millis> timeout;
  };

  Pipeline(QelAuthProvider& authProvider, ApiSettings settings);

  QelAuthProvider& auth() { return auth_; }
  const ApiSettings& settings() const { return settings_; }
  HttpClient& http() { return http_; }
  ConnectivityNotifier& connectivity() { return connectivity_; }
  const std::string& baseUrl() const { return baseUrl_; }
  void setBaseUrl(const std::string& url);
  static BackendAddressStore addresses();

  // Filled on first use and kept; sets the error-reporting scope tag.
  const DeviceIdentity& identity();
  // As it stands: none until first filled.
  const std::optional<DeviceIdentity>& identityIfFilled() const { return identity_; }

  // One request with its journal entries. A bearer call needs a stored
  // token (AuthException otherwise) and, after a 401, resends once with the
  // token of the shared refresh.
  QCoro::Task<Json> send(Call call, bool bearer);
  // Fail-over around the call: on a network failure, no internet, or a
  // sweep of the mirrors and one more run after a switch. Once the caller
  // aborted (this client, or the caller's own client, closed) nothing is
  // switched and the call does not run again.
  QCoro::Task<Json> withFallback(JsonCall call, std::shared_ptr<const HttpClient> callerClient = nullptr);

  QCoro::Task<Json> authenticatedGet(std::string path);
  QCoro::Task<Json> authenticatedPost(std::string path, std::optional<Json> body, bool idempotent);
  QCoro::Task<Json> anonymousPost(std::string path, std::optional<Json> body, bool idempotent);

  // The token to resend with after `rejected` met a 401: the stored one
  // when a refresh has already replaced it (a second refresh would spend a
  // rotated refresh token and sign the user out), else the fresh one after
  // the shared refresh. SocketException while the refresh cannot get
  // through, AuthException once the tokens are gone.
  QCoro::Task<std::string> refreshAndGetToken(std::string rejected);
  QCoro::Task<Json> refreshTokenCall(std::string refreshToken);

  // Special forms of single endpoints.
  QCoro::Task<Json> tariffs();
  // The Telegram session's long poll, anonymous or with the token, on the
  // caller's client (its own when none), through fail-over.
  QCoro::Task<Json> subscribe(std::string sessionId, std::shared_ptr<HttpClient> client, bool bearer);
  QCoro::Task<void> logout(std::string accessToken);
  QCoro::Task<std::optional<std::string>> upload(std::string description, std::string content,
                                                 std::optional<std::string> sessionId);

 private:
  QCoro::Task<HttpResponse> sendLogged(HttpClient& client, HttpRequest request, int64_t number);
  QCoro::Task<RefreshOutcome> refreshAccessToken();
  QCoro::Task<RefreshOutcome> doRefresh();
  void switchToMirror(const std::string& mirror, bool whitelist);
  void setConnectivity(ApiConnectivityState state);

  QelAuthProvider& auth_;
  ApiSettings settings_;
  std::string baseUrl_;
  ConnectivityNotifier connectivity_;
  std::optional<DeviceIdentity> identity_;
  RequestJournal journal_;
  HttpClient http_;
  MirrorSweep sweep_;
  SingleFlight<RefreshOutcome> refresh_;
};

}  // namespace qel
