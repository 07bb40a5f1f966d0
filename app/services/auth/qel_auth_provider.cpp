/*
 * Implements a QObject facade that holds a token store and backend settings and passes token reads
 * and writes straight to the store. After a token save or clear finishes, it queues a sign-in or
 * sign-out signal on the event loop. Backend settings come from the environment variable when it
 * names an acceptable address, and otherwise from the defaults. The backend client is built on
 * first request and given the provider itself.
 */
#include "app/services/auth/qel_auth_provider.h"

#include <QPointer>

#include <cstdlib>

#include "app/services/api/api_client.h"
#include "app/services/api/backend_url.h"
#include "app/services/console/console_line.h"

namespace qel {

ApiSettings QelAuthProvider::programBackendSettings() {
  ApiSettings settings;
  const char* named = std::getenv(kBackendUrlVariable);
  // An unset or empty variable leaves the default settings as they are, with no message.
  if (named == nullptr || *named == '\0') return settings;
  // The address itself is not printed: it may carry user-info.
  if (isAcceptableBackendUrl(named))
    settings.defaultBaseUrl = named;
  else
    consoleLine(std::string("[API] ") + kBackendUrlVariable + " ignored: not https, nor http to a loopback host");
  return settings;
}

QelAuthProvider::QelAuthProvider() : QelAuthProvider(programBackendSettings()) {}

QelAuthProvider::QelAuthProvider(ApiSettings backendSettings) : backendSettings_(std::move(backendSettings)) {}

QelAuthProvider::QelAuthProvider(AuthService authService, ApiSettings backendSettings)
    : authService_(std::move(authService)), backendSettings_(std::move(backendSettings)) {}

QelAuthProvider::~QelAuthProvider() = default;

ApiClient& QelAuthProvider::apiClient() {
  // The client is built on the first call, not in the constructor; later calls return the same
  // client, which the provider owns.
  if (!apiClient_) apiClient_ = std::make_unique<ApiClient>(*this, backendSettings_);
  return *apiClient_;
}

QCoro::Task<void> QelAuthProvider::saveTokens(std::string accessToken, std::string refreshToken) {
  // The guard becomes null if the provider is destroyed while the store call is awaited, so the
  // check after the await stops a signal from a dead object.
  const QPointer<QelAuthProvider> self(this);
  co_await authService_.saveTokens(std::move(accessToken), std::move(refreshToken));
  if (!self) co_return;
  // The signal is queued, so listeners run on a later turn of the event loop rather than inside
  // the resumed coroutine.
  QMetaObject::invokeMethod(this, [this] { Q_EMIT authStateChanged(AuthState::signedIn); },
                            Qt::QueuedConnection);
}

QCoro::Task<void> QelAuthProvider::clearTokens() {
  const QPointer<QelAuthProvider> self(this);
  co_await authService_.clearTokens();
  if (!self) co_return;
  QMetaObject::invokeMethod(this, [this] { Q_EMIT authStateChanged(AuthState::signedOut); },
                            Qt::QueuedConnection);
}

QCoro::Task<std::optional<std::string>> QelAuthProvider::getAccessToken() {
  co_return co_await authService_.getAccessToken();
}

QCoro::Task<std::optional<std::string>> QelAuthProvider::getRefreshToken() {
  co_return co_await authService_.getRefreshToken();
}

std::optional<std::string> QelAuthProvider::getUserId() const { return authService_.getUserId(); }

QCoro::Task<bool> QelAuthProvider::isLoggedIn() { co_return co_await authService_.isLoggedIn(); }

QCoro::Task<void> QelAuthProvider::saveUserId(std::string userId) {
  co_await authService_.saveUserId(std::move(userId));
}

QCoro::Task<void> QelAuthProvider::syncTokensFromNative() {
  co_await authService_.syncTokensFromNative();
}

}  // namespace qel
