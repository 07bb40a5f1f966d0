/*
 * Turns the sheet's typed text into a backend address and hands it to the API client at most once.
 * _apply normalizes the text with addressOf and lets setBaseUrl judge it. A std::invalid_argument
 * is logged and shown as a fixed error line, with the sheet left open. On success the error is
 * cleared, the state is marked applied and the owner's callback runs.
 */
#include "app/screens/server_blocked/change_connection_sheet_state.h"

#include <stdexcept>

#include "app/services/api/api_client.h"
#include "app/services/console/console_line.h"

namespace qel {
namespace {

const QString kRejected = QStringLiteral("Такой адрес не подойдёт: нужен адрес с https://");

bool startsWithScheme(const QString& text) {
  return text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
         text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

}  // namespace

ChangeConnectionSheetState::ChangeConnectionSheetState(ApiClient& apiClient, std::function<void()> onApplied)
    : apiClient_(apiClient), onApplied_(std::move(onApplied)) {}

std::string ChangeConnectionSheetState::addressOf(const QString& typed) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return {};
  // "http-gw.example.com" is a host name, not a scheme.
  return (startsWithScheme(text) ? text : QStringLiteral("https://") + text).toStdString();
}

void ChangeConnectionSheetState::_apply(const QString& typed) {
  if (applied_) return;
  const std::string address = addressOf(typed);
  if (address.empty()) return;
  try {
    // The client stores only an address it would send tokens to.
    apiClient_.setBaseUrl(address);
  } catch (const std::invalid_argument& error) {
    consoleLine(std::string("[SERVER] Rejected backend address: ") + error.what());
    setError(kRejected);
    return;
  }
  // Set only after the client took the address, so a rejected text can be corrected and applied
  // again.
  applied_ = true;
  setError({});
  if (onApplied_) onApplied_();
}

void ChangeConnectionSheetState::setError(const QString& error) {
  if (error == error_) return;
  error_ = error;
  Q_EMIT errorChanged();
}

}  // namespace qel
