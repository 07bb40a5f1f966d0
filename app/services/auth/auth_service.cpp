/*
 * Keeps the signed-in state. Tokens go to the secret store and are mirrored to the host over the
 * keepalive channel, and the user id goes to the preferences. Every token read or write first runs
 * moveLegacyTokens, which moves tokens left in the preferences into the secret store. After each
 * await a weak pointer to alive_ is checked, so a coroutine resumed after the service is gone
 * returns without touching its members.
 */
#include "app/services/auth/auth_service.h"

#include "app/services/analytics/attribution_service.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"

namespace qel {
namespace {

// The keys that moveLegacyTokens looks for in the preferences; the user id is not among them and
// stays there.
constexpr const char* kSecretKeys[] = {AuthService::kAccessToken, AuthService::kRefreshToken,
                                       AuthService::kSessionId};

const std::string* textMember(const uie::EncodableValue& map, const char* key) {
  const uie::EncodableValue* value = map.Find(key);
  return value ? value->get_if<std::string>() : nullptr;
}

}  // namespace

AuthService::AuthService() : AuthService(Preferences::instance(), SecretStore::instance(), {}) {}

AuthService::AuthService(Preferences& preferences, SecretStore& secrets, KeepaliveClient keepalive)
    : preferences_(preferences), secrets_(secrets), keepalive_(std::move(keepalive)) {}

QCoro::Task<void> AuthService::moveLegacyTokens() {
  // legacyChecked_ is set only after every key was handled, so an interrupted pass runs again on
  // the next call.
  if (legacyChecked_) co_return;
  const std::weak_ptr<bool> alive = alive_;
  for (const char* key : kSecretKeys) {
    if (auto legacy = preferences_.getString(key)) {
      co_await secrets_.write(key, *legacy);
      // If the service died during the write, the preference is left in place for the next run to
      // move.
      if (alive.expired()) co_return;
    }
    // A key present without a string value is removed too.
    if (preferences_.contains(key)) preferences_.remove(key);
  }
  legacyChecked_ = true;
}

QCoro::Task<void> AuthService::saveTokens(std::string accessToken, std::string refreshToken,
                                          std::optional<std::string> sessionId) {
  const std::weak_ptr<bool> alive = alive_;
  co_await moveLegacyTokens();
  if (alive.expired()) co_return;
  co_await secrets_.write(kAccessToken, accessToken);
  if (alive.expired()) co_return;
  co_await secrets_.write(kRefreshToken, refreshToken);
  if (alive.expired()) co_return;
  if (sessionId) co_await secrets_.write(kSessionId, *sessionId);
  if (alive.expired()) co_return;
  uie::EncodableMap tokens;
  tokens[kAccessToken] = std::move(accessToken);
  tokens[kRefreshToken] = std::move(refreshToken);
  // Only the two tokens go to the host; the session id stays in the secret store alone.
  co_await keepalive_.send("saveAuth", std::move(tokens));
}

QCoro::Task<void> AuthService::clearTokens() {
  const std::weak_ptr<bool> alive = alive_;
  co_await moveLegacyTokens();
  if (alive.expired()) co_return;
  co_await secrets_.remove(kAccessToken);
  if (alive.expired()) co_return;
  co_await secrets_.remove(kRefreshToken);
  if (alive.expired()) co_return;
  co_await secrets_.remove(kSessionId);
  if (alive.expired()) co_return;
  // Signing out also forgets the user id, yet the host hears only "clearAuth".
  preferences_.remove(kUserId);
  co_await keepalive_.send("clearAuth");
}

QCoro::Task<std::optional<std::string>> AuthService::getAccessToken() {
  const std::weak_ptr<bool> alive = alive_;
  co_await moveLegacyTokens();
  if (alive.expired()) co_return std::nullopt;
  co_return co_await secrets_.read(kAccessToken);
}

QCoro::Task<std::optional<std::string>> AuthService::getRefreshToken() {
  const std::weak_ptr<bool> alive = alive_;
  co_await moveLegacyTokens();
  if (alive.expired()) co_return std::nullopt;
  co_return co_await secrets_.read(kRefreshToken);
}

QCoro::Task<bool> AuthService::isLoggedIn() {
  const std::optional<std::string> token = co_await getAccessToken();
  co_return token.has_value() && !token->empty();
}

std::optional<std::string> AuthService::getUserId() const {
  auto id = preferences_.getString(kUserId);
  if (!id || id->empty()) return std::nullopt;
  return id;
}

QCoro::Task<void> AuthService::saveUserId(std::string userId) {
  // An empty or unchanged id returns early, so the host message and attribution fire only on a
  // change.
  if (userId.empty() || preferences_.getString(kUserId) == userId) co_return;
  preferences_.setString(kUserId, userId);
  uie::EncodableMap user;
  user[kUserId] = userId;
  co_await keepalive_.send("saveUserId", std::move(user));
  // Attribution hears of the id only after the host message was awaited.
  AttributionService::instance().onUserId(userId);
}

QCoro::Task<void> AuthService::syncTokensFromNative() {
  const std::weak_ptr<bool> alive = alive_;
  const auto answer = co_await keepalive_.query("getAuth");
  // A missing or null answer leaves the stored tokens as they are.
  if (alive.expired() || !answer || answer->IsNull()) co_return;
  const std::string* access = textMember(*answer, kAccessToken);
  const std::string* refresh = textMember(*answer, kRefreshToken);
  // Both tokens must be present and non-empty; one alone is ignored rather than half-adopted.
  if (!access || !refresh || access->empty() || refresh->empty()) co_return;
  co_await moveLegacyTokens();
  if (alive.expired()) co_return;
  co_await secrets_.write(kAccessToken, *access);
  if (alive.expired()) co_return;
  co_await secrets_.write(kRefreshToken, *refresh);
}

}  // namespace qel
