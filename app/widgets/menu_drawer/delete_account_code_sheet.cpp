/*
 * Confirms an account deletion with the typed code. confirm checks the code, marks the sheet busy
 * and spawns confirmDeletion, which calls the API with the challenge and checks the reply. On
 * success onDeleted is called with the sheet, or with null if the sheet is gone. On failure the
 * error text is set and busy is cleared, provided the sheet still exists.
 */
#include "app/widgets/menu_drawer/delete_account_code_sheet.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

#include "app/auth/flow/sign_in_reply.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_errors.h"
#include "app/services/async/spawn.h"

namespace qel {

DeleteAccountCodeSheet::DeleteAccountCodeSheet(QString email, std::string challengeId, ApiClient& apiClient,
                                               OnDeleted onDeleted, QObject* parent)
    : QObject(parent),
      email_(std::move(email)),
      challengeId_(std::move(challengeId)),
      apiClient_(apiClient),
      onDeleted_(std::move(onDeleted)) {}

bool DeleteAccountCodeSheet::deletionConfirmed(const Json& reply) {
  return isTrue(reply.contains("result") ? reply.at("result") : reply, "deleted");
}

void DeleteAccountCodeSheet::confirm(const QString& typed) {
  // A second tap while a request runs is ignored, so only one confirmation is in flight.
  if (busy_) return;
  const QString code = typed.trimmed();
  if (code.isEmpty()) {
    setErrorText(QStringLiteral("Введите код из письма"));
    return;
  }
  setErrorText({});
  setBusy(true);
  spawn(confirmDeletion(code.toStdString()), "DeleteAccountCodeSheet.confirm");
}

QCoro::Task<void> DeleteAccountCodeSheet::confirmDeletion(std::string code) {
  // Becomes null if the sheet is destroyed during the await; the failure path checks it before
  // touching members.
  const QPointer<DeleteAccountCodeSheet> self(this);
  // The sheet may be closed while the request runs; what follows a
  // confirmed deletion must not go with it.
  const OnDeleted onDeleted = onDeleted_;
  std::exception_ptr failure;
  try {
    const Json reply = co_await apiClient_.confirmAccountDeletion(challengeId_, code);
    // A reply without an exact true is handled like a failed request.
    if (!deletionConfirmed(reply)) throw std::runtime_error("Сервер не подтвердил удаление");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // The sheet goes with the account; it stays busy until it is gone.
    if (onDeleted) onDeleted(self.data());
    co_return;
  }
  if (!self) co_return;
  self->setErrorText(QStringLiteral("Не удалось подтвердить: ") + QString::fromStdString(qel::errorText(failure)));
  self->setBusy(false);
}

void DeleteAccountCodeSheet::setErrorText(const QString& text) {
  // Unchanged text emits no signal.
  if (errorText_ == text) return;
  errorText_ = text;
  Q_EMIT errorTextChanged();
}

void DeleteAccountCodeSheet::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

}  // namespace qel
