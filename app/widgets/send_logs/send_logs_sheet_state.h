// The send-logs sheet's state: the description the user types, the phase
// the sheet shows and the message of the cooldown and error phases. It
// drives the log upload and closes its own route, once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

#include "app/services/async/scheduler.h"
#include "app/shell/navigator/route.h"

namespace qel {

class ApiClient;
class Navigator;
class RouteTable;

class SendLogsSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the send-logs opener")
  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QString phaseText READ phaseText NOTIFY phaseChanged)
  Q_PROPERTY(QString message READ message NOTIFY phaseChanged)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
  Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

 public:
  enum Phase { Idle, Sending, Success, Cooldown, Error };
  Q_ENUM(Phase)

  static constexpr Millis kSuccessClose{1400};

  // Shown in the route of `navigator` whose model it is.
  SendLogsSheetState(Navigator& navigator, ApiClient& apiClient);
  ~SendLogsSheetState() override;

  Phase phase() const { return phase_; }
  // "_SendLogsPhase." and the phase's name.
  QString phaseText() const;
  QString message() const { return message_; }
  QString description() const { return description_; }
  void setDescription(const QString& text);
  bool closed() const { return closed_; }
  // The sheet's fixed texts by name.
  static QVariantMap texts();

  Q_INVOKABLE void _send();
  Q_INVOKABLE void _close();
  // "ПОПРОБОВАТЬ СНОВА": the idle body again, the description kept.
  Q_INVOKABLE void _retry();

  // Kept while sending; any other back gesture closes the sheet.
  bool vetoesBack();

  static QString _errorText(const std::exception_ptr& error);
  static QString _cooldownText(Millis remaining);

 Q_SIGNALS:
  void phaseChanged();
  void descriptionChanged();
  void closedChanged();

 private:
  QCoro::Task<void> upload();
  bool shown() const;
  void setPhase(Phase phase, QString message = {});
  void markClosed();

  QPointer<Navigator> navigator_;
  ApiClient& apiClient_;
  Phase phase_ = Idle;
  QString message_;
  QString description_;
  bool closed_ = false;
  std::unique_ptr<Timer> closeTimer_;
};

inline constexpr const char* kSendLogsRouteName = "send-logs";

// The sheet for `navigator`; the menu opens it by the name "/send-logs".
RouteSpec sendLogsSheetRoute(Navigator& navigator, ApiClient& apiClient);
// The sheet pushed on `navigator`.
RouteId openSendLogsSheet(Navigator& navigator, ApiClient& apiClient);

// kSendLogsRoute, on the backend client of the menu's MenuRouteArguments.
void addSendLogsRoute(RouteTable& table, Navigator& navigator);

}  // namespace qel
