/*
 * Carries every backend call of ApiClient. send attaches identity headers and the bearer token,
 * writes request, reply and failure entries to the journal, and on a 401 refreshes once and
 * resends. The verb helpers wrap send in withRetry when a call may be repeated, and wrap
 * everything in withFallback. On a network failure, withFallback checks for a connection, runs the
 * mirror sweep, adopts the mirror that answered, updates `connectivity` and runs the call once
 * more. Token refreshes from concurrent 401s share one doRefresh through refresh_. tariffs, logout
 * and upload do their own sending without retry or fallback. Every coroutine holds
 * shared_from_this, so the pipeline outlives its awaits.
 */
#include "app/services/api/api_pipeline.h"

#include <QElapsedTimer>

#include <sstream>

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/api/connection_kinds.h"
#include "app/services/api/time_limit.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/errors/error_reporter.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

// The elapsed time in microseconds, the unit passed to the journal.
int64_t micros(const QElapsedTimer& watch) { return watch.nsecsElapsed() / 1000; }

HttpRequest buildRequest(const QByteArray& method, const QUrl& url, HttpHeaders headers,
                         const std::optional<std::string>& body, Millis timeout, Millis connectTimeout) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers = std::move(headers);
  // Without a body, the request body stays empty, as for GETs.
  if (body) request.body = QByteArray::fromStdString(*body);
  request.timeout = timeout;
  request.connectTimeout = connectTimeout;
  return request;
}

std::optional<std::string> textMember(const Json& object, const char* key) {
  // A non-object, a missing key or a non-string value all give none, so callers can probe either
  // nesting level without checks first.
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

// The first lines of the current stack, for console lines about failures
// nobody expected.
std::string stackHead(int lines) {
  std::istringstream all(StackTrace::current(1).toString());
  std::string line, head;
  // Joins at most `lines` lines with newlines; a shorter trace gives fewer lines.
  for (int i = 0; i < lines && std::getline(all, line); ++i) head += (i ? "\n" : "") + line;
  return head;
}

}  // namespace

ApiClient::Pipeline::Pipeline(QelAuthProvider& authProvider, ApiSettings settings)
    : auth_(authProvider),
      settings_(std::move(settings)),
      baseUrl_(settings_.defaultBaseUrl),
      sweep_(http_, settings_.mirrorProbeLimit) {}

// A fresh view over the preferences on each call, so no copy of the stored addresses is held
// between calls.
BackendAddressStore ApiClient::Pipeline::addresses() { return BackendAddressStore(Preferences::instance()); }

void ApiClient::Pipeline::setBaseUrl(const std::string& url) {
  if (url.empty()) {
    baseUrl_ = settings_.defaultBaseUrl;
    addresses().clearBaseUrl();
    return;
  }
  // The store is written first, so an exception from it leaves baseUrl_ unchanged.
  addresses().setBaseUrl(url);
  baseUrl_ = url;
}

const DeviceIdentity& ApiClient::Pipeline::identity() {
  // Built once on first use and then cached. The fingerprint is printed and tagged on error
  // reports only that first time.
  if (identity_) return *identity_;
  identity_ = DeviceIdentity::make(QelAuthProvider::kProductLabel);
  consoleLine("[API] Device fingerprint: " + identity_->fingerprint);
  ErrorReporter::instance().setTag("device_fingerprint", identity_->fingerprint);
  return *identity_;
}

QCoro::Task<HttpResponse> ApiClient::Pipeline::sendLogged(HttpClient& client, HttpRequest request,
                                                          int64_t number) {
  QElapsedTimer watch;
  watch.start();
  // Only replies are journaled here. A thrown failure goes to the caller, which journals it with
  // its own timing.
  HttpResponse reply = co_await client.send(std::move(request));
  journal_.logResponse(number, reply, micros(watch));
  co_return reply;
}

QCoro::Task<Json> ApiClient::Pipeline::send(Call call, bool bearer) {
  // The shared pointer keeps the pipeline alive across the awaits below, even when ApiClient is
  // destroyed meanwhile.
  const auto self = shared_from_this();
  std::optional<std::string> token;
  if (bearer) {
    token = co_await auth_.getAccessToken();
    // A bearer call without a stored token fails before any request is built or journaled.
    if (!token) throw AuthException("Not logged in");
  }
  const DeviceIdentity& id = identity();
  const QUrl url = endpointUrl(baseUrl_, call.path);
  const std::string urlText = url.toString().toStdString();
  const std::optional<std::string> body = call.body ? std::optional(jsonText(*call.body)) : std::nullopt;
  // A caller's client (the long poll's) replaces the shared one, so closing it aborts only this
  // call.
  HttpClient& client = call.client ? *call.client : http_;
  HttpRequest request = buildRequest(call.method, url, identityHeaders(id, token), body,
                                     call.timeout.value_or(settings_.requestLimit), settings_.connectLimit);

  int64_t number = journal_.logRequest(call.method.toStdString(), urlText, body);
  QElapsedTimer watch;
  watch.start();
  std::exception_ptr error;
  try {
    HttpResponse reply = co_await sendLogged(client, request, number);
    // There is exactly one refresh and resend per call. A second 401 goes to readJsonObject like
    // any other reply.
    if (bearer && reply.status == 401) {
      consoleLine("[API #" + std::to_string(number) + "] ↻ 401 — attempting token refresh...");
      // The rejected token is passed along, so a token that another call has already refreshed is
      // reused instead of starting a second exchange.
      const std::string fresh = co_await refreshAndGetToken(*token);
      request.headers = identityHeaders(id, fresh);
      // A failure of the resend belongs to the resend's own entry.
      number = journal_.logRequest(call.method.toStdString() + " (retry)", urlText, body);
      watch.restart();
      reply = co_await sendLogged(client, request, number);
    }
    co_return readJsonObject(reply);
  } catch (...) {
    error = std::current_exception();
  }
  // Every failure, including one from the refresh, is journaled under the latest entry number with
  // the time since the last send started, then rethrown unchanged.
  journal_.logError(number, error, StackTrace::current(), micros(watch));
  std::rethrow_exception(error);
}

QCoro::Task<Json> ApiClient::Pipeline::authenticatedGet(std::string path) {
  const auto self = shared_from_this();
  // A GET is always wrapped in withRetry. The retries sit inside the fallback, so a mirror sweep
  // starts only after withRetry gives up.
  JsonCall call = [self, path] { return withRetry([self, path] { return self->send({"GET", path}, true); }); };
  co_return co_await withFallback(std::move(call));
}

QCoro::Task<Json> ApiClient::Pipeline::authenticatedPost(std::string path, std::optional<Json> body,
                                                         bool idempotent) {
  const auto self = shared_from_this();
  JsonCall post = [self, path, body] { return self->send({"POST", path, body}, true); };
  // Only idempotent posts get withRetry. Others are sent once per base URL, though the fallback
  // can still send them again on a new mirror.
  JsonCall call = idempotent ? JsonCall([post] { return withRetry(post); }) : std::move(post);
  co_return co_await withFallback(std::move(call));
}

QCoro::Task<Json> ApiClient::Pipeline::anonymousPost(std::string path, std::optional<Json> body,
                                                     bool idempotent) {
  const auto self = shared_from_this();
  JsonCall post = [self, path, body] { return self->send({"POST", path, body}, false); };
  JsonCall call = idempotent ? JsonCall([post] { return withRetry(post); }) : std::move(post);
  co_return co_await withFallback(std::move(call));
}

QCoro::Task<Json> ApiClient::Pipeline::withFallback(JsonCall call,
                                                  std::shared_ptr<const HttpClient> callerClient) {
  const auto self = shared_from_this();
  std::exception_ptr error;
  try {
    Json result = co_await call();
    // A success confirms connectivity, reported as whitelist use when the stored whitelist mode is
    // on.
    setConnectivity(addresses().whitelistMode() ? ApiConnectivityState::usingWhitelist : ApiConnectivityState::ok);
    co_return result;
  } catch (...) {
    error = std::current_exception();
  }
  // Backend errors, auth failures and aborts pass through untouched; only network failures start
  // the fallback.
  if (!isNetworkFailure(error)) std::rethrow_exception(error);
  consoleLine("[API] Network error, starting fallback: " + errorText(error));
  // With no current connection kinds the machine is offline, so no mirror is probed.
  if (currentConnectionKinds().empty()) {
    consoleLine("[API] No internet → NoInternetException");
    setConnectivity(ApiConnectivityState::noInternet);
    throw NoInternetException();
  }
  MirrorSweep::SwitchTo switchTo = [self, callerClient](const std::string& mirror, bool whitelist) {
    // A mirror that answered after the caller gave up is not adopted.
    if (self->http_.closed() || (callerClient && callerClient->closed()))
      throw RequestAbortedException("Request aborted: client closed");
    // The sweep calls this with the mirror that answered; a throw above stops that mirror from
    // being adopted.
    self->switchToMirror(mirror, whitelist);
  };
  const MirrorTryResult result = co_await sweep_.run(addresses(), std::move(switchTo));
  switch (result) {
    case MirrorTryResult::switchedRegular:
      setConnectivity(ApiConnectivityState::ok);
      // The call runs once more on the new base URL. A failure of that run propagates and is not
      // swept again.
      co_return co_await call();
    case MirrorTryResult::switchedWhitelist:
      setConnectivity(ApiConnectivityState::usingWhitelist);
      co_return co_await call();
    case MirrorTryResult::exhausted: {
      const BackendAddressStore store = addresses();
      // Whitelist counts as blocked also when whitelist mirrors are stored but the mode is off,
      // e.g. mode off with one stored whitelist mirror gives whitelistBlocked.
      const bool whitelistMode = store.whitelistMode() || !store.whitelistMirrors().empty();
      setConnectivity(whitelistMode ? ApiConnectivityState::whitelistBlocked : ApiConnectivityState::regularBlocked);
      throw MirrorsExhaustedException(whitelistMode);
    }
    case MirrorTryResult::noMirrors:
      // With no mirrors stored, the state is not set to blocked, and the original network error is
      // rethrown below.
      break;
  }
  consoleLine("[API] Fallback found no mirrors → rethrow as transient network error, not blocked");
  std::rethrow_exception(error);
}

void ApiClient::Pipeline::switchToMirror(const std::string& mirror, bool whitelist) {
  // The mirror goes through setBaseUrl, so it is also stored as the override and becomes the base
  // for later calls.
  setBaseUrl(mirror);
  addresses().setWhitelistMode(whitelist);
}

void ApiClient::Pipeline::setConnectivity(ApiConnectivityState state) {
  const ApiConnectivityState old = connectivity_.value();
  // An unchanged state produces no console line, no debug log entry and no notification.
  if (old == state) return;
  consoleLine("[API] connectivity → " + stateText(state));
  DebugLogService::instance().log("CONNECTIVITY", std::string(stateName(old)) + " -> " + stateName(state));
  connectivity_.set(state);
}

QCoro::Task<std::string> ApiClient::Pipeline::refreshAndGetToken(std::string rejected) {
  const auto self = shared_from_this();
  // When no refresh is running, a stored token that differs from the rejected one means another
  // call already refreshed, so it is returned without a new exchange. While a refresh runs, its
  // result is awaited instead.
  if (!refresh_.inFlight()) {
    const std::optional<std::string> stored = co_await auth_.getAccessToken();
    if (stored && !stored->empty() && *stored != rejected) co_return *stored;
  }
  const RefreshOutcome outcome = co_await refreshAccessToken();
  // A transient outcome is thrown as a socket failure rather than AuthException, so the stored
  // tokens are kept and the session is not ended.
  if (outcome == RefreshOutcome::transient)
    throw SocketException("Token refresh temporarily unavailable; retry later");
  if (outcome == RefreshOutcome::success) {
    const std::optional<std::string> token = co_await auth_.getAccessToken();
    if (token && !token->empty()) co_return *token;
  }
  // An invalidated outcome, or a success with no readable token afterward, ends the session.
  throw AuthException("Session expired");
}

QCoro::Task<ApiClient::Pipeline::RefreshOutcome> ApiClient::Pipeline::refreshAccessToken() {
  const auto self = shared_from_this();
  if (refresh_.inFlight()) consoleLine("[API] refresh already in flight, awaiting shared future");
  // The exchange itself has no limit, only the wait for it: a refresh that
  // answers late still saves the rotated pair, and no second one starts
  // with the refresh token it has spent.
  std::function<QCoro::Task<RefreshOutcome>()> start = [self] { return self->doRefresh(); };
  // refresh_.run starts doRefresh only when none is in flight and otherwise joins the running one;
  // withTimeLimit bounds only this caller's wait.
  auto waiting = withTimeLimit(refresh_.run(std::move(start)), settings_.refreshLimit, "Token refresh");
  std::string late;
  try {
    // Only a timeout is caught here; anything else that doRefresh throws, such as an abort,
    // propagates.
    co_return co_await std::move(waiting);
  } catch (const TimeoutException& error) {
    late = error.what();
  }
  consoleLine("[API] refresh: transient network failure, keeping tokens: " + late);
  co_return RefreshOutcome::transient;
}

QCoro::Task<ApiClient::Pipeline::RefreshOutcome> ApiClient::Pipeline::doRefresh() {
  const auto self = shared_from_this();
  consoleLine("[API] refresh: started");
  const std::optional<std::string> refreshToken = co_await auth_.getRefreshToken();
  // Without a refresh token nothing can be exchanged, so the stored tokens are cleared.
  if (!refreshToken || refreshToken->empty()) {
    consoleLine("[API] refresh: no refresh token, clearing");
    co_await auth_.clearTokens();
    co_return RefreshOutcome::invalidated;
  }
  std::exception_ptr error;
  Json reply;
  try {
    // This goes through anonymousPost, so a network failure here can trigger the mirror fallback
    // before it is classified below.
    reply = co_await refreshTokenCall(*refreshToken);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) {
    // Tokens are accepted at the top level or under "result", and in either place directly or
    // inside "token_pair"; a direct field wins over the pair. For example,
    // {"result":{"token_pair":{"access_token":"a"}}} gives access token "a" and keeps the old
    // refresh token.
    const Json& data = reply.contains("result") && reply["result"].is_object() ? reply["result"] : reply;
    const Json pair = data.contains("token_pair") ? data["token_pair"] : Json();
    const auto access = textMember(data, "access_token") ? textMember(data, "access_token")
                                                         : textMember(pair, "access_token");
    const auto refresh = textMember(data, "refresh_token") ? textMember(data, "refresh_token")
                                                           : textMember(pair, "refresh_token");
    if (access && !access->empty()) {
      consoleLine("[API] refresh: success");
      // A reply without a rotated refresh token keeps the current one.
      co_await auth_.saveTokens(*access, refresh && !refresh->empty() ? *refresh : *refreshToken);
      co_return RefreshOutcome::success;
    }
    // A successful reply without an access token is treated like a refused refresh token.
    consoleLine("[API] refresh: missing access_token in response — invalid");
    co_await auth_.clearTokens();
    co_return RefreshOutcome::invalidated;
  }
  // Nobody waits for a refresh its caller aborted, so it settles nothing.
  if (isRequestAborted(error)) std::rethrow_exception(error);
  if (isNetworkFailure(error)) {
    consoleLine("[API] refresh: transient network failure, keeping tokens: " + errorText(error));
    co_return RefreshOutcome::transient;
  }
  std::optional<int> rejected;
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    // Only 401, 403 and 404 mean the refresh token is refused. Any other status, e.g. 500 or 429,
    // keeps the tokens for a later try.
    if (e.statusCode == 401 || e.statusCode == 403 || e.statusCode == 404) {
      rejected = e.statusCode;
    } else {
      consoleLine("[API] refresh: transient server error " + std::to_string(e.statusCode) + ", keeping tokens");
      co_return RefreshOutcome::transient;
    }
  } catch (...) {
    // Any other failure, e.g. NoInternetException or MirrorsExhaustedException from the fallback,
    // keeps the tokens.
    consoleLine("[API] refresh: unknown failure, keeping tokens: " + errorText(error));
    consoleLine("[API] refresh: stack: " + stackHead(5));
    co_return RefreshOutcome::transient;
  }
  consoleLine("[API] refresh: backend rejected refresh token (" + std::to_string(*rejected) + "), clearing");
  co_await auth_.clearTokens();
  co_return RefreshOutcome::invalidated;
}

QCoro::Task<Json> ApiClient::Pipeline::refreshTokenCall(std::string refreshToken) {
  // Not wrapped in withRetry, since the first exchange may already spend the refresh token; the
  // mirror fallback can still resend it after a switch.
  return anonymousPost("/v1/auth/refresh", Json{{"refresh_token", refreshToken}}, false);
}

// Same shape as send, but the token is optional, there is no retry or fallback, and the reply must
// be a JSON array.
QCoro::Task<Json> ApiClient::Pipeline::tariffs() {
  const auto self = shared_from_this();
  std::optional<std::string> token;
  try {
    // A failure to read the token is not fatal, and the request goes out without a bearer.
    token = co_await auth_.getAccessToken();
  } catch (...) {
    token.reset();
  }
  const DeviceIdentity& id = identity();
  const QUrl url = endpointUrl(baseUrl_, "/v1/tariffs");
  const std::string urlText = url.toString().toStdString();
  HttpRequest request = buildRequest("GET", url, identityHeaders(id, token), std::nullopt, settings_.requestLimit,
                                     settings_.connectLimit);
  int64_t number = journal_.logRequest("GET", urlText, std::nullopt);
  QElapsedTimer watch;
  watch.start();
  std::exception_ptr error;
  try {
    HttpResponse reply = co_await sendLogged(http_, request, number);
    // Only a request that carried a token refreshes on a 401. Without a token, the 401 reply is
    // read as it is.
    if (token && reply.status == 401) {
      const std::string tag = "[API #" + std::to_string(number) + "]";
      consoleLine(tag + " ↻ 401 on tariffs — attempting token refresh...");
      std::exception_ptr refreshError;
      try {
        const std::string fresh = co_await refreshAndGetToken(*token);
        request.headers = identityHeaders(id, fresh);
        number = journal_.logRequest("GET (retry)", urlText, std::nullopt);
        reply = co_await sendLogged(http_, request, number);
      } catch (...) {
        refreshError = std::current_exception();
      }
      // A failure of the refresh or of the resend is printed, and the first 401 reply is then read
      // as before; only an abort propagates.
      if (refreshError && isRequestAborted(refreshError)) std::rethrow_exception(refreshError);
      if (refreshError) consoleLine(tag + " tariffs token refresh failed: " + errorText(refreshError));
    }
    co_return readJsonArray(reply);
  } catch (...) {
    error = std::current_exception();
  }
  journal_.logError(number, error, StackTrace::current(), micros(watch));
  std::rethrow_exception(error);
}

QCoro::Task<Json> ApiClient::Pipeline::subscribe(std::string sessionId, std::shared_ptr<HttpClient> client,
                                                 bool bearer) {
  const auto self = shared_from_this();
  // Without a caller client, a private one is made. It is passed to withFallback, so its closed
  // state also guards mirror adoption.
  if (!client) client = std::make_shared<HttpClient>();
  JsonCall call = [self, sessionId, client, bearer] {
    // The long-poll limit replaces the request limit for this wait.
    return self->send({"POST", "/v1/auth/telegram/session/subscribe", Json{{"session", {{"id", sessionId}}}},
                       client.get(), self->settings_.longPollLimit},
                      bearer);
  };
  co_return co_await withFallback(std::move(call), client);
}

QCoro::Task<void> ApiClient::Pipeline::logout(std::string accessToken) {
  const auto self = shared_from_this();
  // With an empty token, nothing is sent.
  if (accessToken.empty()) co_return;
  const QUrl url = endpointUrl(baseUrl_, "/v1/auth/logout");
  const std::string body = jsonText(Json{{"logout_all", false}});
  HttpRequest request =
      buildRequest("POST", url, identityHeaders(identity(), accessToken), body, settings_.requestLimit,
                   settings_.connectLimit);
  const int64_t number = journal_.logRequest("POST", url.toString().toStdString(), body);
  QElapsedTimer watch;
  watch.start();
  std::exception_ptr error;
  try {
    // The reply status is not checked; any answer counts as done.
    co_await sendLogged(http_, std::move(request), number);
    co_return;
  } catch (...) {
    error = std::current_exception();
  }
  journal_.logError(number, error, StackTrace::current(), micros(watch));
  // Every failure, aborts included, is journaled and printed but never rethrown.
  consoleLine("[API] logoutWithToken failed (ignored): " + errorText(error));
}

QCoro::Task<std::optional<std::string>> ApiClient::Pipeline::upload(std::string description, std::string content,
                                                                    std::optional<std::string> sessionId) {
  const auto self = shared_from_this();
  const std::optional<std::string> token = co_await auth_.getAccessToken();
  const QUrl url = endpointUrl(baseUrl_, "/v1/logs/upload");
  HttpRequest request = buildRequest("POST", url, identityHeaders(identity(), token, false), std::nullopt,
                                     settings_.logUploadLimit, settings_.connectLimit);
  std::vector<FormPart> parts;
  const QByteArray fileName = "qel-logs-" + QByteArray::number(nowMsSinceEpoch()) + ".txt";
  parts.push_back({"file", QByteArray::fromStdString(content), fileName, QByteArray("application/octet-stream")});
  // The journal gets a summary of the sizes and fields, not the log content itself.
  std::string record = "multipart: file=" + std::to_string(content.size()) + "b";
  if (sessionId && !sessionId->empty()) {
    parts.push_back({"session_id", QByteArray::fromStdString(*sessionId), std::nullopt, std::nullopt});
    record += ", session_id=" + *sessionId;
  }
  if (!description.empty()) {
    parts.push_back({"description", QByteArray::fromStdString(description), std::nullopt, std::nullopt});
    record += ", description=" + description;
  }
  request.multipart = std::move(parts);

  const int64_t number = journal_.logRequest("POST", url.toString().toStdString(), record);
  QElapsedTimer watch;
  watch.start();
  std::exception_ptr error;
  HttpResponse reply;
  try {
    reply = co_await sendLogged(http_, std::move(request), number);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    journal_.logError(number, error, StackTrace::current(), micros(watch));
    std::rethrow_exception(error);
  }
  // Only 201 counts as success; e.g. a 200 still throws an ApiException built from the body.
  if (reply.status != 201) throw ApiException::fromResponse(reply.status, reply.text().toStdString());
  // A reply that is not JSON, or has no string "id", gives none rather than failing.
  const Json json = Json::parse(reply.text().toStdString(), nullptr, false);
  co_return textMember(json, "id");
}

}  // namespace qel
