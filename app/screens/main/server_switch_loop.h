// The user's server choice and the loop that applies a new choice to a
// running (or starting) tunnel: tear it down, connect again, one cycle per
// pending request, each step within its time limit.
#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <string>

#include "app/services/async/scheduler.h"
#include "app/widgets/server_selector/server_selection.h"

namespace qel {

class ConnectionController;

class ServerSwitchLoop : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString selectionLabel READ selectionLabel NOTIFY selectionChanged)
  Q_PROPERTY(bool selectionIsAuto READ selectionIsAuto NOTIFY selectionChanged)
  Q_PROPERTY(QString selectionCountryCode READ selectionCountryCode NOTIFY selectionChanged)
  Q_PROPERTY(bool loopRunning READ loopRunning NOTIFY loopRunningChanged)
  Q_PROPERTY(bool switchFromActive READ switchFromActive NOTIFY loopRunningChanged)
  // The loop runs and started from an active tunnel.
  Q_PROPERTY(bool switching READ switching NOTIFY loopRunningChanged)

 public:
  static constexpr Millis kDisconnectLimit{15000};
  static constexpr Millis kConnectLimit{35000};

  // Owned by the controller, which it drives.
  explicit ServerSwitchLoop(ConnectionController& controller);

  const ServerSelectionRef& selection() const { return selection_; }
  QString selectionLabel() const { return QString::fromStdString(selection_->label); }
  bool selectionIsAuto() const { return selection_->isAuto; }
  QString selectionCountryCode() const {
    return QString::fromStdString(selection_->countryCode.value_or(""));
  }
  bool loopRunning() const { return loopRunning_; }
  bool switchFromActive() const { return switchFromActive_; }
  bool switching() const { return loopRunning_ && switchFromActive_; }

  // The server selector's choice.
  void selectServer(ServerSelectionRef selection);
  // The manual-mode error sheet's way back: the automatic choice without
  // touching the availability cache, then a switch.
  Q_INVOKABLE void useAutomaticServer();
  Q_INVOKABLE void _requestServerSwitch();

  QCoro::Task<void> _switchIfConnected();
  QCoro::Task<void> _runSwitchLoop();

 Q_SIGNALS:
  void selectionChanged();
  void loopRunningChanged();

 private:
  void setSelection(ServerSelectionRef selection);
  void setRunning(bool running, bool fromActive);
  void _logSwitch(const std::string& event, const std::string& extra = "") const;
  QCoro::Task<void> cycle(uint64_t& abandonedConnect);

  ConnectionController& controller_;
  ServerSelectionRef selection_ = ServerSelection::automatic();
  bool loopRunning_ = false;
  bool switchPending_ = false;
  bool switchFromActive_ = false;
};

}  // namespace qel
