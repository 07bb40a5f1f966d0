// The main screen's connection controller: connects and disconnects the
// tunnel with one button, follows the engine's state (status events and
// explicit queries), hands the running tunnel to a tunnel monitor and serves
// its callbacks. It is owned through a shared pointer and outlives the view:
// logout's background steps and the monitor may still need it after the
// screen is gone. Every running operation keeps it alive; callbacks handed
// out hold weak references.
#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/v2ray/model/v2ray_status.h"
#include "app/screens/main/server_switch_loop.h"
#include "app/screens/main/subscription_state.h"
#include "app/screens/main/tunnel_checks.h"
#include "app/screens/main/tunnel_session.h"
#include "app/services/async/scheduler.h"
#include "app/services/probe/probe_result.h"
#include "app/services/tunnel/node_entry.h"
#include "app/services/tunnel/windows_tunnel_monitor.h"
#include "uiengine/channels.h"

namespace qel {

class AnalyticsService;
class ApiClient;
class FailureSurfaces;
class QelAuthProvider;
class V2ray;
class VpnCore;

struct ConnectionSetup {
  ApiClient& api;
  QelAuthProvider& auth;
  // The application's messenger, for the host's keepalive channel.
  uie::BinaryMessenger messenger;
  // Where the monitor and the tunnel-ready check look, and what the
  // availability probe tries; tests point them at their own namespace.
  TunnelMonitorTargets monitorTargets{};
  std::vector<ProbeTarget> probeTargets = qel::probeTargets();
  Millis probeTimeout{3000};
};

class ConnectionController : public QObject,
                             public std::enable_shared_from_this<ConnectionController> {
  Q_OBJECT
  Q_PROPERTY(QString state READ stateText NOTIFY statusChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
  Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
  Q_PROPERTY(bool disconnecting READ disconnecting NOTIFY disconnectingChanged)
  Q_PROPERTY(bool toggleCooldown READ toggleCooldown NOTIFY toggleCooldownChanged)
  // Connected, and the monitor has passed at most one health check in a row.
  Q_PROPERTY(bool verifying READ verifying NOTIFY statusChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // The tunnel monitor is replacing the running node.
  Q_PROPERTY(bool replacing READ replacing NOTIFY replacingChanged)
  Q_PROPERTY(qel::ServerSwitchLoop* switchLoop READ switchLoop CONSTANT)
  Q_PROPERTY(qel::TunnelChecks* checks READ checks CONSTANT)
  Q_PROPERTY(qel::SubscriptionState* subscription READ subscription CONSTANT)

 public:
  static constexpr const char* kConnectedNotification = "Ты подключен к QEL";
  static constexpr Millis kToggleCooldown{1500};
  static constexpr Millis kSettleTick{600};

  static std::shared_ptr<ConnectionController> create(ConnectionSetup setup);
  ~ConnectionController() override;

  // The view while it is shown; without one the controller works on and
  // opens nothing.
  void attach(std::weak_ptr<FailureSurfaces> surfaces);
  bool mounted() const;

  // Listens to the engine's status events, initializes it and reads its
  // state.
  QCoro::Task<void> initializeTunnel();

  Q_INVOKABLE void _onConnectTapped();
  Q_INVOKABLE void _onDisconnectTapped();
  // Disconnects, then connects again; ends once both are over.
  QCoro::Task<void> _reconnectForConfigOverride();

  QCoro::Task<void> _connect();
  QCoro::Task<void> _disconnect();
  QCoro::Task<void> _syncNativeConnectionState();
  QCoro::Task<std::vector<NodeEntry>> _fetchWindowsBackups(std::string subscriptionId);
  QCoro::Task<bool> _winSwitchServer(std::string config);
  QCoro::Task<void> _onWindowsTunnelTeardown(std::string reason);

  // At a sign-out with the tunnel up, while the token is still stored: the
  // monitor's and the session's disconnect events go out (awaited) and the
  // statistics session ends. The engine stop that follows reports none of
  // them again.
  QCoro::Task<void> reportSessionEndBeforeSignOut();
  // Forgets the engine's profile (V2ray.removeProfile).
  QCoro::Task<void> removeProfile();
  // The screen is gone: its timers (state settling, ping, tap cooldown,
  // subscription refresh and payment poll) stop; running operations finish.
  void cancelTimers();

  static std::string _normalizeNativeState(const std::string& state);
  static std::string _clientUuidV4();

  const V2RayStatus& status() const { return status_; }
  QString stateText() const { return QString::fromStdString(status_.state); }
  bool connected() const { return status_.state == "CONNECTED"; }
  bool connecting() const { return session_->connecting(); }
  bool disconnecting() const { return session_->disconnecting(); }
  bool toggleCooldown() const { return toggleCooldown_; }
  bool verifying() const;
  bool replacing() const { return session_->replacing(); }
  // A connect, a disconnect, the switch loop or the monitor's switch runs.
  bool busy() const;
  // A tunnel is up or on its way: the engine is not disconnected, a connect
  // runs, or the monitor is between two nodes.
  bool holdsTunnel() const {
    return status_.state != "DISCONNECTED" || connecting() || replacing();
  }
  // The session's node reports "CONNECTED".
  bool wasConnected() const { return session_->up(); }
  std::optional<TimePoint> connectedAt() const { return session_->connectedAt(); }
  std::optional<TimePoint> lastDisconnectAt() const { return session_->lastDisconnectAt(); }
  const std::shared_ptr<WindowsTunnelMonitor>& tunnelMonitor() const { return session_->monitor(); }
  AnalyticsService& analytics() { return *analytics_; }

  ServerSwitchLoop* switchLoop() const { return loop_.get(); }
  TunnelChecks* checks() const { return checks_.get(); }
  SubscriptionState* subscription() const { return subscription_.get(); }

  // The switch loop's hold on the runs it gave up waiting for: a run is
  // known by its number, and only the flag of that run is cleared.
  uint64_t connectingRun() const { return session_->connectingRun(); }
  uint64_t disconnectingRun() const { return session_->disconnectingRun(); }
  void clearConnectingRun(uint64_t run) { session_->endRun(run); }
  void clearDisconnectingRun(uint64_t run) { session_->endRun(run); }

 Q_SIGNALS:
  // Every new status, also one with the same state.
  void statusChanged();
  void connectingChanged();
  void disconnectingChanged();
  void toggleCooldownChanged();
  void busyChanged();
  void replacingChanged();

 private:
  explicit ConnectionController(ConnectionSetup setup);
  void wire();

  bool _toggleOnCooldown();
  // The session's state changed: the properties that follow it say so.
  void sessionChanged(const TunnelSession::State& before);
  void _startSettleWatchdog(uint64_t run);
  void _stopSettleWatchdog(uint64_t run);

  QCoro::Task<std::optional<std::pair<std::string, std::string>>> _connectViaSornOnWindows(
      std::string subscriptionId, uint64_t epoch, uint64_t run);
  QCoro::Task<std::string> subscriptionIdForConnect();
  QCoro::Task<void> _winSettleAfterStop();
  QCoro::Task<void> _registerWindowsSession(std::string subscriptionId, std::string nodeId,
                                            std::string clientSessionId);
  QCoro::Task<void> handleConnectFailure(std::exception_ptr failure, uint64_t epoch, bool automatic);
  QCoro::Task<void> _forcedSignOut();
  QCoro::Task<void> stopAfterSignOut();
  void showConnectFailure(bool automatic);

  static QCoro::Task<std::vector<NodeEntry>> refetchThrough(std::weak_ptr<ConnectionController> weak,
                                                            std::string subscriptionId);
  static QCoro::Task<bool> switchThrough(std::weak_ptr<ConnectionController> weak, std::string config);
  static QCoro::Task<void> teardownThrough(std::weak_ptr<ConnectionController> weak, std::string reason);
  static QCoro::Task<void> signOutThrough(std::weak_ptr<ConnectionController> weak);

  void onEngineStatus(const V2RayStatus& status);
  void publish(V2RayStatus status);
  void _onStatusChanged();

  void debugLog(const std::string& tag, const std::string& text,
                std::optional<std::string> detail = std::nullopt) const;
  std::string selectionLabel() const;
  TimePoint now() const { return Scheduler::current().now(); }

  ApiClient& api_;
  QelAuthProvider& auth_;
  const TunnelMonitorTargets monitorTargets_;
  std::weak_ptr<FailureSurfaces> surfaces_;

  std::unique_ptr<V2ray> v2ray_;
  std::unique_ptr<VpnCore> vpnCore_;
  std::shared_ptr<AnalyticsService> analytics_;
  std::unique_ptr<SubscriptionState> subscription_;
  std::unique_ptr<ServerSwitchLoop> loop_;
  std::unique_ptr<TunnelChecks> checks_;
  std::unique_ptr<TunnelSession> session_;

  V2RayStatus status_;
  std::optional<TimePoint> lastNativeStopAt_;
  // What the debug log last named as the status's state.
  std::optional<std::string> lastStatusState_;
  std::unique_ptr<Timer> settleWatchdog_;
  uint64_t settleOwner_ = 0;
  std::optional<TimePoint> lastToggleAt_;
  bool toggleCooldown_ = false;
  std::unique_ptr<Timer> cooldownTimer_;
};

}  // namespace qel
