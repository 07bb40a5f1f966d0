/*
 * Drives the send-logs sheet. _send moves the phase to Sending and spawns an upload coroutine, and
 * the upload's outcome sets Success, Cooldown or Error along with that phase's message. On success
 * a timer closes the sheet after kSuccessClose. Closing goes through _close, which marks the state
 * closed once and closes the route that owns it; back gestures are vetoed while sending and
 * otherwise only mark it closed. sendLogsSheetRoute builds that owning route, and addSendLogsRoute
 * registers it by name, taking the backend client from the menu's arguments.
 */
#include "app/widgets/send_logs/send_logs_sheet_state.h"

#include <QMetaEnum>
#include <QUrl>

#include <cmath>
#include <stdexcept>

#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/diagnostics/log_upload_service.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/own_route.h"
#include "app/shell/navigator/route_table.h"
#include "app/widgets/menu_drawer/menu_routes.h"

namespace qel {

SendLogsSheetState::SendLogsSheetState(Navigator& navigator, ApiClient& apiClient)
    : navigator_(&navigator), apiClient_(apiClient) {}

SendLogsSheetState::~SendLogsSheetState() = default;

QString SendLogsSheetState::phaseText() const {
  // The enumerator's name with its first letter lowered, e.g. Cooldown -> "cooldown" ->
  // "_SendLogsPhase.cooldown".
  QString name = QString::fromLatin1(QMetaEnum::fromType<Phase>().valueToKey(phase_));
  name[0] = name[0].toLower();
  return QStringLiteral("_SendLogsPhase.") + name;
}

QVariantMap SendLogsSheetState::texts() {
  return {
      {QStringLiteral("idleTitle"), QStringLiteral("ОТПРАВИТЬ ЛОГИ")},
      {QStringLiteral("idleText"),
       QStringLiteral("Поможет команде быстрее найти проблему с подключением. Отправляется только техническая "
                      "информация — без личных данных.")},
      {QStringLiteral("descriptionHint"), QStringLiteral("Что случилось? (необязательно)")},
      {QStringLiteral("send"), QStringLiteral("ОТПРАВИТЬ")},
      {QStringLiteral("sendingTitle"), QStringLiteral("ОТПРАВЛЯЕМ ЛОГИ")},
      {QStringLiteral("sendingText"),
       QStringLiteral("Не закрывайте это окно — логи загружаются на сервер.\nЭто займёт пару секунд.")},
      {QStringLiteral("successTitle"), QStringLiteral("ЛОГИ ОТПРАВЛЕНЫ")},
      {QStringLiteral("successText"), QStringLiteral("Спасибо! Это поможет быстрее найти проблему.")},
      {QStringLiteral("cooldownTitle"), QStringLiteral("СЛИШКОМ ЧАСТО")},
      {QStringLiteral("gotIt"), QStringLiteral("ПОНЯТНО")},
      {QStringLiteral("errorTitle"), QStringLiteral("НЕ УДАЛОСЬ ОТПРАВИТЬ")},
      {QStringLiteral("retry"), QStringLiteral("ПОПРОБОВАТЬ СНОВА")},
  };
}

void SendLogsSheetState::setDescription(const QString& text) {
  // An unchanged text emits nothing, so bindings that write back do not loop.
  if (text == description_) return;
  description_ = text;
  emit descriptionChanged();
}

// True only while the navigator still exists and finds a route whose model is this object.
bool SendLogsSheetState::shown() const { return navigator_ && routeOf(*navigator_, this) != 0; }

void SendLogsSheetState::setPhase(Phase phase, QString message) {
  phase_ = phase;
  // The message defaults to empty, so a phase set without one clears the previous cooldown or
  // error text.
  message_ = std::move(message);
  // phase, phaseText and message all notify through this one signal.
  emit phaseChanged();
}

void SendLogsSheetState::markClosed() {
  if (closed_) return;
  closed_ = true;
  emit closedChanged();
}

void SendLogsSheetState::_send() {
  // A second tap while an upload is in flight starts no second upload.
  if (phase_ == Sending) return;
  setPhase(Sending);
  spawn(upload(), "send logs");
}

QCoro::Task<void> SendLogsSheetState::upload() {
  // After the await only `self` is used, because the sheet may have been destroyed in the
  // meantime.
  const QPointer<SendLogsSheetState> self(this);
  // The failure is kept rather than handled in the catch, so it is applied only after checking
  // that the sheet is still there.
  std::exception_ptr failure;
  try {
    co_await LogUploadService::instance().collectAndUpload(apiClient_, description_.trimmed().toStdString());
  } catch (...) {
    failure = std::current_exception();
  }
  // A result that arrives after the sheet closed or was destroyed is dropped without any phase
  // change.
  if (!self || !self->shown()) co_return;
  if (!failure) {
    self->setPhase(Success);
    // The timer is held in closeTimer_, so it dies with the state; the lambda still rechecks
    // `self` before closing.
    self->closeTimer_ = Scheduler::current().singleShot(kSuccessClose, [self] {
      if (self) self->_close();
    });
    co_return;
  }
  try {
    // Rethrown only to pick the message by type: a cooldown refusal reports the remaining wait,
    // and any other failure gets the generic error text.
    std::rethrow_exception(failure);
  } catch (const LogUploadCooldownException& refused) {
    self->setPhase(Cooldown, _cooldownText(refused.remaining));
  } catch (...) {
    self->setPhase(Error, _errorText(failure));
  }
}

void SendLogsSheetState::_close() {
  // Closes at most once, and only while the route is still shown; closed is set before the route
  // is removed.
  if (closed_) return;
  if (!shown()) return;
  markClosed();
  closeOwn(*navigator_, this);
}

void SendLogsSheetState::_retry() {
  // Only the error body returns to idle; a retry in any other phase does nothing.
  if (phase_ == Error) setPhase(Idle);
}

bool SendLogsSheetState::vetoesBack() {
  // Back is refused only during Sending; in every other phase it is allowed and the sheet counts
  // as closed.
  if (phase_ == Sending) return true;
  markClosed();
  return false;
}

QString SendLogsSheetState::_errorText(const std::exception_ptr& error) {
  try {
    // An ApiException shows its status code; any other exception gets the connection hint.
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return QStringLiteral("Сервер вернул ошибку %1. Попробуйте позже.").arg(e.statusCode);
  } catch (...) {
    return QStringLiteral("Проверьте соединение и попробуйте ещё раз.");
  }
}

QString SendLogsSheetState::_cooldownText(Millis remaining) {
  // Rounds up to whole seconds with at least 1: 61001 ms -> (61001+999)/1000 = 62 s, which reads
  // "1 мин 2 с."; 0 ms reads "1 с.".
  const int64_t seconds = std::max<int64_t>(1, (remaining.count() + 999) / 1000);
  const int64_t minutes = seconds / 60;
  QString text = QStringLiteral("Логи можно отправлять раз в 5 минут.\nПопробуйте через ");
  if (minutes >= 1) text += QString::number(minutes) + QStringLiteral(" мин ");
  return text + QString::number(seconds % 60) + QStringLiteral(" с.");
}

RouteSpec sendLogsSheetRoute(Navigator& navigator, ApiClient& apiClient) {
  auto state = std::make_unique<SendLogsSheetState>(navigator, apiClient);
  SendLogsSheetState* model = state.get();
  // The raw pointer is taken before the state is moved into the spec, so popVeto can still reach
  // it.
  RouteSpec spec = RouteSpec::sheet(QString::fromLatin1(kSendLogsRouteName),
                                    QUrl(QStringLiteral("qrc:/qt/qml/Qel/widgets/send_logs/SendLogsSheet.qml")),
                                    std::move(state), false);
  // Back may dismiss the sheet, subject to popVeto below.
  spec.dismiss.back = true;
  // The route owns the state, so the state outlives every ask.
  spec.popVeto = [model] { return model->vetoesBack(); };
  return spec;
}

RouteId openSendLogsSheet(Navigator& navigator, ApiClient& apiClient) {
  return navigator.push(sendLogsSheetRoute(navigator, apiClient));
}

void addSendLogsRoute(RouteTable& table, Navigator& navigator) {
  table.add(QString::fromLatin1(kSendLogsRoute), [&navigator](const QVariant& arguments) {
    const auto opened = arguments.value<MenuRouteArguments>();
    // The menu route requires a client in its arguments; without one, opening the route throws.
    if (opened.apiClient == nullptr) throw std::invalid_argument("the send-logs sheet needs the backend client");
    return sendLogsSheetRoute(navigator, *opened.apiClient);
  });
}

}  // namespace qel
