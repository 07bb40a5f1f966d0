/*
 * Drives the two-step e-mail linking sheet. requestCode checks the typed address and starts
 * sendCode; on success sendCode stores the address and challenge, moves step_ to 1 and starts the
 * resend countdown. From then on, every completed code in code_ starts verifyCode, and resendCode
 * asks again once the countdown reaches zero. loading_ is the shared guard: it is set before each
 * request and cleared when the request ends, so no second request or exchange starts meanwhile.
 * Each coroutine holds a QPointer to the sheet and touches no member after its await if the sheet
 * is gone.
 */
#include "app/widgets/menu_drawer/email_add_sheet.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

#include "app/auth/email_login/email_address.h"
#include "app/auth/flow/sign_in_reply.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"

namespace qel {
namespace {

// Shown for any failure of a first request or a resend, whatever the cause; the cause itself goes
// only to the console.
const QString kSendFailed = QStringLiteral("Не удалось отправить код");

}  // namespace

// Each countdown tick re-signals buttonChanged, so the button's remaining seconds and its enabled
// state refresh every second.
EmailAddSheet::EmailAddSheet(ApiClient& apiClient, QObject* parent) : QObject(parent), apiClient_(apiClient) {
  connect(&code_, &CodeEntry::edited, this, &EmailAddSheet::onCodeEdited);
  connect(&countdown_, &ResendCountdown::secondsLeftChanged, this, &EmailAddSheet::buttonChanged);
}

// Step 1 appends the remaining wait while at least one second is left. For example, 42 seconds
// left gives the resend label followed by the formatted 42 in brackets, and 0 gives the bare
// label.
QString EmailAddSheet::buttonText() const {
  if (step_ == 0) return QStringLiteral("ПОЛУЧИТЬ КОД");
  const QString label = QStringLiteral("ОТПРАВИТЬ ПОВТОРНО");
  if (countdown_.secondsLeft() < 1) return label;
  return label + QStringLiteral(" (") + ResendCountdown::format(countdown_.secondsLeft()) + QLatin1Char(')');
}

// On the code step the button stays disabled until the countdown reaches zero, matching the guard
// in resendCode.
bool EmailAddSheet::buttonEnabled() const {
  if (loading_) return false;
  return step_ == 0 || countdown_.secondsLeft() <= 0;
}

// Any call clears the shown error, even one with unchanged text; trimming is left to requestCode.
void EmailAddSheet::editAddress(const QString& text) {
  if (address_ != text) {
    address_ = text;
    Q_EMIT addressChanged();
  }
  setErrorText({});
}

void EmailAddSheet::requestCode() {
  if (loading_ || step_ != 0) return;
  // The trimmed copy is used for the checks and the request, while address_ keeps the text as
  // typed.
  const QString address = address_.trimmed();
  if (address.isEmpty()) {
    setErrorText(QStringLiteral("Поле должно быть заполнено"));
    return;
  }
  if (!isValidEmail(address)) {
    setErrorText(QStringLiteral("Неправильный формат почты"));
    return;
  }
  // Loading is set before spawning, so a second call returns at the guard above until sendCode
  // clears it.
  setLoading(true);
  setErrorText({});
  spawn(sendCode(address), "EmailAddSheet.requestCode");
}

QCoro::Task<void> EmailAddSheet::sendCode(QString address) {
  // A sheet destroyed while the request ran is not touched after the await.
  const QPointer<EmailAddSheet> self(this);
  std::exception_ptr failure;
  std::string challengeId;
  try {
    const Json reply = co_await apiClient_.requestEmailCodeAuthenticated(address.toStdString());
    challengeId = textMember(reply, "challenge_id");
    // A reply without a challenge counts as a failure, because verifyCode later sends
    // challengeId_.
    if (challengeId.empty()) throw std::runtime_error("No challenge_id");
  } catch (...) {
    failure = std::current_exception();
  }
  // The error is logged even when the sheet is already gone.
  if (failure) consoleLine("[EMAIL] Request code error: " + qel::errorText(failure));
  if (!self) co_return;
  self->setLoading(false);
  if (failure) {
    self->setErrorText(kSendFailed);
    co_return;
  }
  // email_ records the trimmed address the code went to; stepChanged also notifies the email
  // property.
  self->email_ = address;
  self->challengeId_ = challengeId;
  self->step_ = 1;
  Q_EMIT self->stepChanged();
  self->countdown_.start();
  Q_EMIT self->buttonChanged();
  Q_EMIT self->focusCodeRequested();
}

void EmailAddSheet::resendCode() {
  // Mirrors buttonEnabled for step 1: no resend on the address step, while loading, or with one or
  // more seconds of wait left.
  if (step_ != 1 || loading_ || countdown_.secondsLeft() >= 1) return;
  setLoading(true);
  setErrorText({});
  spawn(sendCodeAgain(), "EmailAddSheet.resendCode");
}

QCoro::Task<void> EmailAddSheet::sendCodeAgain() {
  const QPointer<EmailAddSheet> self(this);
  std::exception_ptr failure;
  std::string challengeId;
  try {
    // Resends to email_, the address of the first request, not whatever address_ now holds.
    const Json reply = co_await apiClient_.requestEmailCodeAuthenticated(email_.toStdString());
    challengeId = textMember(reply, "challenge_id");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) consoleLine("[EMAIL] Resend code error: " + qel::errorText(failure));
  if (!self) co_return;
  self->setLoading(false);
  if (failure) {
    self->setErrorText(kSendFailed);
    co_return;
  }
  // A reply without a new challenge keeps the old one.
  if (!challengeId.empty()) self->challengeId_ = challengeId;
  // A resend restarts the wait and empties the code field, so the new code is typed from scratch;
  // step_ stays 1.
  self->countdown_.start();
  self->code_.clear();
  Q_EMIT self->focusCodeRequested();
}

void EmailAddSheet::pressButton() {
  if (step_ == 0)
    requestCode();
  else
    resendCode();
}

void EmailAddSheet::onCodeEdited() {
  setErrorText({});
  // One exchange at a time: a code completed while a request or an
  // exchange runs starts nothing.
  if (code_.complete() && !loading_) {
    setLoading(true);
    // The code text is passed by value, so later edits to code_ do not change what is sent.
    spawn(verifyCode(code_.text()), "EmailAddSheet.verifyCode");
  }
}

QCoro::Task<void> EmailAddSheet::verifyCode(QString code) {
  const QPointer<EmailAddSheet> self(this);
  std::exception_ptr failure;
  try {
    // Uses the challenge of the last successful request or resend.
    co_await apiClient_.exchangeEmailCodeAuthenticated(challengeId_, code.toStdString());
  } catch (...) {
    failure = std::current_exception();
  }
  // The default message covers failures that are not ApiException; an ApiException switches it to
  // the incorrect-code message.
  QString shown = QStringLiteral("Не удалось проверить код");
  if (failure) {
    try {
      // Rethrowing the stored failure sorts it by type. API errors log their own message, and any
      // other failure logs errorText.
      std::rethrow_exception(failure);
    } catch (const ApiException& e) {
      shown = QStringLiteral("Неправильный код");
      consoleLine("[EMAIL] Verify code error: " + e.message);
    } catch (...) {
      consoleLine("[EMAIL] Verify code error: " + qel::errorText(failure));
    }
  }
  if (!self) co_return;
  if (!failure) {
    // Loading stays set until the sheet is gone: nothing more is sent.
    Q_EMIT self->finished(true);
    co_return;
  }
  // Clearing loading lets the next completed code start a new exchange.
  self->setLoading(false);
  self->setErrorText(shown);
  self->code_.clear();
  Q_EMIT self->focusCodeRequested();
}

// From the code step, address_, email_ and challengeId_ are kept. requestCode then sends from the
// address step again, since it runs only when step_ is 0.
void EmailAddSheet::back() {
  if (step_ == 0) {
    Q_EMIT finished({});
    return;
  }
  countdown_.stop();
  step_ = 0;
  Q_EMIT stepChanged();
  Q_EMIT buttonChanged();
  setErrorText({});
  code_.clear();
}

void EmailAddSheet::setErrorText(const QString& text) {
  // Emits only on a real change.
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

void EmailAddSheet::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged();
  // buttonEnabled reads loading_, so every loading change also refreshes the button.
  Q_EMIT buttonChanged();
}

}  // namespace qel
