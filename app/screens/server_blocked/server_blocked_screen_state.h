// The page shown when the backend or the tunnel seems to be blocked: a
// retry that cannot be hammered, the support site, and, where the product
// allows it, the sheet that takes a backend address from support.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "app/services/async/scheduler.h"

namespace qel {

class ApiClient;
class Navigator;

enum class ServerBlockedMode { blocked, whitelistBlocked };

class ServerBlockedScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its route")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(bool showChangeConnection READ showChangeConnection CONSTANT)
  // A retry was accepted less than six seconds ago: the button spins.
  Q_PROPERTY(bool retryBusy READ retryBusy NOTIFY retryBusyChanged)

 public:
  static constexpr Millis kRetryGuard{6000};

  struct Setup {
    // Runs after a new backend address was applied.
    std::function<void()> onChangedConnection;
    std::function<void()> onRetry;
    ServerBlockedMode mode = ServerBlockedMode::blocked;
    // The product enables server override.
    bool showChangeConnection = true;
    // Opened only when it is an https page; the build's setting
    // QEL_SUPPORT_URL unless a test names another.
    QString supportSite = QStringLiteral(QEL_SUPPORT_URL);
  };

  // The change-connection sheet goes on `navigator`, over the page.
  ServerBlockedScreenState(Navigator& navigator, ApiClient& apiClient, Setup setup);
  ~ServerBlockedScreenState() override;

  // "ПОПРОБОВАТЬ СНОВА": calls onRetry unless a retry was accepted in the
  // last six seconds.
  Q_INVOKABLE void _handleRetry();
  Q_INVOKABLE void openChangeConnection();
  Q_INVOKABLE void openSupport();

  ServerBlockedMode mode() const { return setup_.mode; }
  QString title() const;
  QString text() const;
  bool showChangeConnection() const { return setup_.showChangeConnection; }
  bool retryBusy() const { return retryBusy_; }

 Q_SIGNALS:
  void retryBusyChanged();

 private:
  void setRetryBusy(bool busy);

  QPointer<Navigator> navigator_;
  ApiClient& apiClient_;
  const Setup setup_;
  bool retryBusy_ = false;
  std::unique_ptr<Timer> retryTimer_;
};

}  // namespace qel
