// The signed-in state: access and refresh tokens and the sign-in session id
// in the secret store, the user id in the preferences. Every change is also
// offered to the host over the keepalive channel.
#pragma once

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "app/services/platform/keepalive_client.h"

namespace qel {

class Preferences;
class SecretStore;

class AuthService {
 public:
  static constexpr const char* kAccessToken = "access_token";
  static constexpr const char* kRefreshToken = "refresh_token";
  static constexpr const char* kSessionId = "session_id";
  static constexpr const char* kUserId = "user_id";

  // The process's stores and the installed messenger.
  AuthService();
  AuthService(Preferences& preferences, SecretStore& secrets, KeepaliveClient keepalive);

  QCoro::Task<void> saveTokens(std::string accessToken, std::string refreshToken,
                               std::optional<std::string> sessionId = std::nullopt);
  QCoro::Task<void> clearTokens();
  QCoro::Task<std::optional<std::string>> getAccessToken();
  QCoro::Task<std::optional<std::string>> getRefreshToken();
  // A non-empty access token is stored.
  QCoro::Task<bool> isLoggedIn();
  // None when absent or empty.
  std::optional<std::string> getUserId() const;
  QCoro::Task<void> saveUserId(std::string userId);
  // Adopts the host's tokens when it answers "getAuth" with two non-empty
  // texts; the host of this platform never does.
  QCoro::Task<void> syncTokensFromNative();

 private:
  // Tokens that an older build kept in the preferences move to the secret
  // store once.
  QCoro::Task<void> moveLegacyTokens();

  Preferences& preferences_;
  SecretStore& secrets_;
  KeepaliveClient keepalive_;
  bool legacyChecked_ = false;
  // A save or read may still wait on the secret store when the product that
  // owns this service goes at quit; it goes on only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qel
