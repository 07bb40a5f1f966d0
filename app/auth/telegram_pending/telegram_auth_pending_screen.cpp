/*
 * Waits for the user to confirm a Telegram deep-link session. The constructor starts poll, which
 * for up to kAttempts rounds subscribes to the polled session over a new HttpClient kept in
 * client_ so that stop can close it. A success status gives tokens, which are saved with the
 * session id before succeeded is emitted. Another status, or a failure, renews the session for the
 * next round, and a failure in the last round emits failed. stopped_, set by stop from goBack or
 * the destructor, ends the loop at each resume.
 */
#include "app/auth/telegram_pending/telegram_auth_pending_screen.h"

#include <QPointer>

#include <stdexcept>

#include "app/auth/flow/sign_in_reply.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/api/telegram_link.h"
#include "app/services/async/spawn.h"
#include "app/services/auth/auth_service.h"
#include "app/services/console/console_line.h"
#include "app/services/net/http_client.h"
#include "app/services/platform/url_opener.h"

namespace qel {
namespace {

const char* const kSuccess = "SESSION_UPDATE_STATUS_SUCCESS";

std::string attemptLine(int attempt) { return "[TG-AUTH] subscribe attempt " + std::to_string(attempt); }

}  // namespace

TelegramAuthPendingScreen::TelegramAuthPendingScreen(QString sessionId, QString deepLinkUrl, ApiClient& apiClient,
                                                     AuthService& authService, QObject* parent)
    : QObject(parent),
      sessionId_(std::move(sessionId)),
      deepLinkUrl_(std::move(deepLinkUrl)),
      apiClient_(apiClient),
      authService_(authService) {
  spawn(poll(), "TelegramAuthPendingScreen.poll");
}

TelegramAuthPendingScreen::~TelegramAuthPendingScreen() { stop(); }

void TelegramAuthPendingScreen::stop() {
  stopped_ = true;
  if (client_) client_->close();
  client_.reset();
}

void TelegramAuthPendingScreen::goBack() {
  stop();
  Q_EMIT backRequested();
}

void TelegramAuthPendingScreen::openTelegram() {
  bool opened = false;
  try {
    // A false result and a throw both count as Telegram not found; only the throw is logged.
    opened = UrlOpener().open(deepLinkUrl_, kTelegramLinks);
  } catch (...) {
    consoleLine("[TG-AUTH] launchUrl FAILED: " + errorText(std::current_exception()));
  }
  if (!opened) Q_EMIT telegramNotFound();
}

// client_ is cleared only if no newer client has taken its place.
void TelegramAuthPendingScreen::dropClient(const std::shared_ptr<HttpClient>& client) {
  client->close();
  if (client_ == client) client_.reset();
}

QCoro::Task<std::string> TelegramAuthPendingScreen::renewSession(std::string polled) {
  const QPointer<TelegramAuthPendingScreen> self(this);
  const Json reply = co_await apiClient_.createDeeplinkSession();
  const DeeplinkSession renewed = deeplinkSessionOf(reply);
  // With no new id, the old session stays polled and the link stays as it is.
  if (renewed.id.empty()) co_return polled;
  // The user confirms the session that is polled: the bot button opens its
  // link from now on.
  if (self && !renewed.link.empty()) {
    deepLinkUrl_ = QString::fromStdString(renewed.link);
    Q_EMIT deepLinkUrlChanged();
  }
  co_return renewed.id;
}

QCoro::Task<void> TelegramAuthPendingScreen::poll() {
  const QPointer<TelegramAuthPendingScreen> self(this);
  std::string polled = sessionId_.toStdString();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (stopped_) co_return;
    const auto client = std::make_shared<HttpClient>();
    // Kept so that stop can close the subscription that is waiting.
    client_ = client;
    std::exception_ptr failure;
    try {
      const Json reply = co_await apiClient_.subscribeToSession(polled, client);
      if (!self) co_return;
      dropClient(client);
      if (stopped_) co_return;
      const std::string status = textMember(reply, "status");
      consoleLine(attemptLine(attempt) + " status=" + status);
      if (status == kSuccess) {
        const Json& result = resultOf(reply);
        if (!result.contains("token_pair") || !result.at("token_pair").is_object())
          throw std::runtime_error("No token pair in response");
        const SignInTokens tokens = tokensFrom(result.at("token_pair"), "No access token in response");
        const bool isNewUser = isTrue(result, "is_new_user");
        // The polled session id goes along with the tokens; it may be a renewed one rather than
        // the constructor's.
        co_await authService_.saveTokens(tokens.access, tokens.refresh, polled);
        if (!self || stopped_) co_return;
        Q_EMIT succeeded(isNewUser);
        co_return;
      }
      if (attempt < kAttempts - 1) {
        // A throw from renewing falls to the catch below, which logs it and tries one more renewal
        // before the next round.
        polled = co_await renewSession(polled);
        if (!self || stopped_) co_return;
      }
      continue;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    consoleLine(attemptLine(attempt) + " failed: " + errorText(failure));
    dropClient(client);
    if (stopped_) co_return;
    // A failed last round ends at once, without renewing.
    if (attempt == kAttempts - 1) {
      Q_EMIT failed();
      co_return;
    }
    try {
      polled = co_await renewSession(polled);
    } catch (...) {
      // The next attempt polls the same session.
    }
    if (!self) co_return;
  }
  // Reached when the last round got a status other than success.
  if (!stopped_) Q_EMIT failed();
}

}  // namespace qel
