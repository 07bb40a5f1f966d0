/*
 * Keeps the typed address and turns a send into a code request. sendCode trims and checks the
 * address locally, and only a valid address starts requestCode. requestCode asks the backend for a
 * code and passes the address and the challenge id on through codeSent.
 */
#include "app/auth/email_login/email_login_screen.h"

#include <QPointer>

#include <stdexcept>

#include "app/auth/email_login/email_address.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/async/spawn.h"

namespace qel {

EmailLoginScreen::EmailLoginScreen(AuthService& authService, ApiClient& apiClient, QObject* parent)
    : QObject(parent), authService_(authService), apiClient_(apiClient) {}

void EmailLoginScreen::edit(const QString& text) {
  setErrorText({});
  // The error goes even when the text is unchanged, because it is cleared before the comparison.
  if (email_ == text) return;
  email_ = text;
  Q_EMIT emailChanged();
}

void EmailLoginScreen::clear() { edit({}); }

void EmailLoginScreen::sendCode() {
  if (busy_) return;
  const QString address = email_.trimmed();
  // A field of only spaces trims to empty and gets the empty-field message.
  if (address.isEmpty()) return setErrorText(QStringLiteral("Поле должно быть заполнено"));
  if (!isValidEmail(address)) return setErrorText(QStringLiteral("Неправильный формат почты"));
  setErrorText({});
  spawn(requestCode(address), "EmailLoginScreen.sendCode");
}

QCoro::Task<void> EmailLoginScreen::requestCode(QString address) {
  const QPointer<EmailLoginScreen> self(this);
  setBusy(true);
  std::exception_ptr failure;
  try {
    const Json reply = co_await apiClient_.requestEmailCode(address.toStdString());
    if (!self) co_return;
    if (!reply.contains("challenge_id") || !reply.at("challenge_id").is_string())
      throw std::runtime_error("No challenge_id in response");
    Q_EMIT codeSent(address, QString::fromStdString(reply.at("challenge_id").get<std::string>()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) setErrorText(QString::fromStdString(describeApiError(failure)));
  setBusy(false);
}

void EmailLoginScreen::setErrorText(const QString& text) {
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

void EmailLoginScreen::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

}  // namespace qel
