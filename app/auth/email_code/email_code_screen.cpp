/*
 * Runs the e-mail code page around a CodeEntry and a ResendCountdown. A user edit clears the
 * error, and a complete code with nothing running starts verifyCode, which exchanges the code
 * under the current challenge id, saves the tokens and emits signedIn. Resend waits for the
 * countdown, started in the constructor, to reach zero. requestNewCode then takes any new
 * challenge id, restarts the countdown and empties the boxes. busy_ is shared by both tasks: it
 * blocks a second check and disables resend.
 */
#include "app/auth/email_code/email_code_screen.h"

#include <QPointer>

#include "app/auth/flow/sign_in_reply.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/auth/auth_service.h"
#include "app/services/console/console_line.h"

namespace qel {
namespace {

// The data of an exchange reply: "result" when present; the token pair is
// its "token_pair" when present, else the data itself.
struct ExchangeReply {
  SignInTokens tokens;
  bool isNewUser = false;
};

ExchangeReply readExchange(const Json& reply) {
  const Json& data = resultOf(reply);
  const Json& pair = data.contains("token_pair") ? data.at("token_pair") : data;
  ExchangeReply read{tokensFrom(pair, "No access token in response")};
  // is_new_user is read from the data when the data has the key, else from the whole reply; absent
  // from both, it is false.
  read.isNewUser = data.contains("is_new_user") ? isTrue(data, "is_new_user") : isTrue(reply, "is_new_user");
  return read;
}

}  // namespace

EmailCodeScreen::EmailCodeScreen(QString email, QString challengeId, AuthService& authService,
                                 ApiClient& apiClient, QObject* parent)
    : QObject(parent),
      email_(std::move(email)),
      challengeId_(std::move(challengeId)),
      authService_(authService),
      apiClient_(apiClient) {
  // Only edited, not textChanged, starts a check, so the code_.clear() after a failure or a resend
  // starts none.
  connect(&code_, &CodeEntry::edited, this, &EmailCodeScreen::onCodeEdited);
  // Each countdown step can change resendEnabled and resendText.
  connect(&countdown_, &ResendCountdown::secondsLeftChanged, this, &EmailCodeScreen::resendChanged);
  countdown_.start();
}

bool EmailCodeScreen::resendEnabled() const { return !busy_ && countdown_.secondsLeft() < 1; }

QString EmailCodeScreen::resendText() const {
  const QString label = QStringLiteral("ОТПРАВИТЬ ПОВТОРНО");
  if (countdown_.secondsLeft() < 1) return label;
  return label + QStringLiteral(" (") + ResendCountdown::format(countdown_.secondsLeft()) + QLatin1Char(')');
}

void EmailCodeScreen::onCodeEdited() {
  setErrorText({});
  // One check at a time: a code completed while a check or a resend runs
  // starts nothing.
  if (code_.complete() && !busy_) spawn(verifyCode(code_.text()), "EmailCodeScreen.verifyCode");
}

QCoro::Task<void> EmailCodeScreen::verifyCode(QString code) {
  // self turns null when the screen is destroyed during a wait, and each resume checks it before
  // touching members.
  const QPointer<EmailCodeScreen> self(this);
  setErrorText({});
  setBusy(true);
  std::exception_ptr failure;
  try {
    const Json reply = co_await apiClient_.exchangeEmailCode(challengeId_.toStdString(), code.toStdString());
    if (!self) co_return;
    const ExchangeReply read = readExchange(reply);
    co_await authService_.saveTokens(read.tokens.access, read.tokens.refresh);
    if (!self) co_return;
    Q_EMIT signedIn(read.isNewUser);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Rethrowing sorts the failure: any ApiException reads as a wrong code, and anything else gets
  // the general API error text.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const ApiException& e) {
      setErrorText(QStringLiteral("Указан неправильный код"));
      consoleLine("Verify code error: " + e.message);
    } catch (...) {
      setErrorText(QString::fromStdString(describeApiError(failure)));
      consoleLine("Verify code error: " + qel::errorText(failure));
    }
    // The boxes are emptied for a new try; clear() emits no edited, so no check follows.
    resetCodeForRetry();
  }
  setBusy(false);
}

void EmailCodeScreen::resendCode() {
  if (!resendEnabled()) return;
  spawn(requestNewCode(), "EmailCodeScreen.resendCode");
}

QCoro::Task<void> EmailCodeScreen::requestNewCode() {
  const QPointer<EmailCodeScreen> self(this);
  setErrorText({});
  setBusy(true);
  std::exception_ptr failure;
  try {
    const Json reply = co_await apiClient_.requestEmailCode(email_.toStdString());
    if (!self) co_return;
    // A reply without a text challenge_id keeps the old id for later checks.
    if (reply.contains("challenge_id") && reply.at("challenge_id").is_string())
      challengeId_ = QString::fromStdString(reply.at("challenge_id").get<std::string>());
    countdown_.start();
    code_.clear();
    Q_EMIT focusRequested();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // On failure the countdown is not restarted, so resend is enabled again once busy_ drops.
  if (failure) setErrorText(QString::fromStdString(describeApiError(failure)));
  setBusy(false);
}

void EmailCodeScreen::resetCodeForRetry() {
  code_.clear();
  Q_EMIT focusRequested();
}

void EmailCodeScreen::setErrorText(const QString& text) {
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

void EmailCodeScreen::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
  // resendEnabled depends on busy_, so the resend state is announced again too.
  Q_EMIT resendChanged();
}

}  // namespace qel
