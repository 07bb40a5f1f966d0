// The product's auth facade over the token store: the backend client reads
// and replaces tokens through it, and it announces sign-in and sign-out.
#pragma once

#include <QObject>
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/services/api/api_settings.h"
#include "app/services/auth/auth_service.h"

namespace qel {

class ApiClient;

enum class AuthState { signedOut, signedIn };

// The product's backend configuration; it has no fields.
struct QelBackendConfig {};

class QelAuthProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kProductLabel = "QEL";

  // Names the backend for a run of the program, over the build's default
  // (a local backend for development); only an acceptable backend address
  // is taken.
  static constexpr const char* kBackendUrlVariable = "QEL_BACKEND_URL";

  // The build's backend settings, with the default base URL of
  // kBackendUrlVariable when it names an acceptable one.
  static ApiSettings programBackendSettings();

  // The program's: on programBackendSettings().
  QelAuthProvider();
  // `backendSettings` are those of both backend clients: the sign-in flow's
  // own and the root view's.
  explicit QelAuthProvider(ApiSettings backendSettings);
  QelAuthProvider(AuthService authService, ApiSettings backendSettings = {});
  ~QelAuthProvider() override;

  const ApiSettings& backendSettings() const { return backendSettings_; }

  AuthService& authService() { return authService_; }
  const QelBackendConfig& backendConfig() const { return backendConfig_; }
  // The sign-in flow's own backend client, made on first use with this
  // provider as its token source.
  ApiClient& apiClient();

  QCoro::Task<void> saveTokens(std::string accessToken, std::string refreshToken);
  QCoro::Task<void> clearTokens();
  QCoro::Task<std::optional<std::string>> getAccessToken();
  QCoro::Task<std::optional<std::string>> getRefreshToken();
  std::optional<std::string> getUserId() const;
  QCoro::Task<bool> isLoggedIn();
  QCoro::Task<void> saveUserId(std::string userId);
  QCoro::Task<void> syncTokensFromNative();

 Q_SIGNALS:
  // Delivered through the event loop.
  void authStateChanged(qel::AuthState state);

 private:
  AuthService authService_;
  QelBackendConfig backendConfig_;
  ApiSettings backendSettings_;
  std::unique_ptr<ApiClient> apiClient_;
};

}  // namespace qel
