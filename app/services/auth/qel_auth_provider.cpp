#include "app/services/auth/qel_auth_provider.h"

#include "app/services/api/api_client.h"

namespace qel {

QelAuthProvider::QelAuthProvider() = default;

QelAuthProvider::QelAuthProvider(ApiSettings signInSettings) : signInSettings_(std::move(signInSettings)) {}

QelAuthProvider::QelAuthProvider(AuthService authService, ApiSettings signInSettings)
    : authService_(std::move(authService)), signInSettings_(std::move(signInSettings)) {}

QelAuthProvider::~QelAuthProvider() = default;

ApiClient& QelAuthProvider::apiClient() {
  if (!apiClient_) apiClient_ = std::make_unique<ApiClient>(*this, signInSettings_);
  return *apiClient_;
}

QCoro::Task<void> QelAuthProvider::saveTokens(std::string accessToken, std::string refreshToken) {
  co_await authService_.saveTokens(std::move(accessToken), std::move(refreshToken));
  QMetaObject::invokeMethod(this, [this] { Q_EMIT authStateChanged(AuthState::signedIn); },
                            Qt::QueuedConnection);
}

QCoro::Task<void> QelAuthProvider::clearTokens() {
  co_await authService_.clearTokens();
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
