#include "app/screens/main/tunnel_session.h"

#include "app/screens/main/failure_surfaces.h"
#include "app/screens/main/tunnel_checks.h"
#include "app/services/analytics/analytics_service.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/stats/stats_service.h"
#include "app/services/tunnel/windows_tunnel_monitor.h"

namespace qel {
namespace {

int64_t millisSince(const std::optional<TimePoint>& since, TimePoint now) {
  if (!since) return 0;
  return std::chrono::duration_cast<Millis>(now - *since).count();
}

}  // namespace

TunnelSession::TunnelSession(Setup setup) : setup_(std::move(setup)) {}

TunnelSession::~TunnelSession() {
  if (monitor_) monitor_->stop();
}

bool TunnelSession::replacing(Tunnel tunnel) {
  return tunnel == Tunnel::replacing || tunnel == Tunnel::replacingAfterLeave ||
         tunnel == Tunnel::replacingBeforeUp;
}

void TunnelSession::set(State next) {
  if (next == state_) return;
  const State before = std::exchange(state_, next);
  if (setup_.changed) setup_.changed(before);
}

void TunnelSession::setTunnel(Tunnel tunnel) {
  State next = state_;
  next.tunnel = tunnel;
  set(next);
}

// Runs ----------------------------------------------------------------------

std::optional<uint64_t> TunnelSession::beginConnect() {
  // While the monitor replaces the node the engine runs already: a second
  // start would only be refused.
  if (state_.run != Run::none || replacing()) return std::nullopt;
  set({state_.tunnel, Run::connecting, ++nextRun_});
  return state_.runId;
}

std::optional<uint64_t> TunnelSession::beginDisconnect() {
  if (disconnecting()) return std::nullopt;
  set({state_.tunnel, Run::disconnecting, ++nextRun_});
  const uint64_t run = state_.runId;
  stopTunnel("userInitiated");
  return run;
}

void TunnelSession::beginTeardown(const std::string& reason) {
  // The connect this teardown overtakes no longer counts as running.
  if (connecting()) set({state_.tunnel, Run::none, 0});
  stopTunnel(reason);
}

void TunnelSession::stopTunnel(const std::string& reason) {
  ++stopCount_;
  stopMonitor(reason);
  // A monitor switch this stop overtakes is over: the tunnel's leave is
  // the stop's, and the next "CONNECTED" a connect of its own.
  endReplacing();
  setup_.analytics->sessionId.reset();
}

void TunnelSession::endRun(uint64_t run) {
  if (run != 0 && state_.run != Run::none && state_.runId == run) set({state_.tunnel, Run::none, 0});
}

// The engine ------------------------------------------------------------------

void TunnelSession::onStatus(const std::string& state, int64_t download, int64_t upload) {
  const bool isConnected = state == "CONNECTED";
  if ((isConnected && connecting()) || (state == "DISCONNECTED" && disconnecting()))
    set({state_.tunnel, Run::none, 0});
  if (isConnected) {
    traffic_.sample(download, upload);
    if (download > 0 || upload > 0)
      StatsService::instance().setCurrentSessionDirectionBytes(traffic_.download(), traffic_.upload());
  }
  switch (state_.tunnel) {
    case Tunnel::closed:
      return;
    case Tunnel::unseen:
      if (isConnected) beginCounting();
      setTunnel(isConnected ? Tunnel::up : Tunnel::down);
      spawn(setup_.checks._runAvailabilityProbe(), "MAIN first probe");
      return;
    case Tunnel::down:
      if (isConnected) {
        open();
        setTunnel(Tunnel::up);
      } else if (state == "DISCONNECTED") {
        // The runtime ended before its first "CONNECTED" reached the screen.
        stopMonitorOfEndedTunnel();
      }
      return;
    case Tunnel::up:
      if (!isConnected) {
        stopMonitorOfEndedTunnel();
        leave();
      }
      return;
    case Tunnel::replacing:
      if (!isConnected) setTunnel(Tunnel::replacingAfterLeave);
      return;
    case Tunnel::replacingAfterLeave:
      // The new node carries the session on.
      if (isConnected) {
        switchWatchdog_.reset();
        setTunnel(Tunnel::up);
      }
      return;
    case Tunnel::replacingBeforeUp:
      if (isConnected) {
        switchWatchdog_.reset();
        open();
        setTunnel(Tunnel::up);
      }
      return;
  }
}

void TunnelSession::tunnelStarting() { tunnelStartedAt_ = now(); }

void TunnelSession::watch(std::shared_ptr<WindowsTunnelMonitor> monitor, const std::string& nodeId) {
  if (auto old = std::exchange(monitor_, std::move(monitor))) old->stop();
  monitor_->start();
  spawn(setup_.analytics->trackTunnelConnected(nodeId, millisSince(tunnelStartedAt_, now())),
        "MAIN tunnel connected");
}

// Replacement -------------------------------------------------------------------

void TunnelSession::beginReplacing() {
  switch (state_.tunnel) {
    case Tunnel::up:
      setTunnel(Tunnel::replacing);
      return;
    case Tunnel::unseen:
    case Tunnel::down:
      setTunnel(Tunnel::replacingBeforeUp);
      return;
    default:
      // A replacement under way tries its next node; a closed session
      // opens nothing again.
      return;
  }
}

void TunnelSession::replacementStarted() {
  switchWatchdog_ = Scheduler::current().singleShot(kSwitchWatchdog, [this] {
    if (!replacing()) return;
    consoleLine(
        "[MAIN] server switch watchdog: clearing stuck _winReplacing (new server never "
        "reported CONNECTED)");
    endReplacing();
  });
}

void TunnelSession::switchFailed() {
  // The monitor that goes on with its next node keeps the replacement (and
  // the session) open; it ends with that node's "CONNECTED" or with the
  // monitor's teardown.
  if (!monitor_ || !monitor_->replacing()) endReplacing();
}

void TunnelSession::endReplacing() {
  switchWatchdog_.reset();
  switch (state_.tunnel) {
    case Tunnel::replacing:
      setTunnel(Tunnel::up);
      return;
    case Tunnel::replacingAfterLeave:
      // The tunnel left "CONNECTED" for a switch that never came back: that
      // leave is the session's end after all.
      stopMonitorOfEndedTunnel();
      leave();
      return;
    case Tunnel::replacingBeforeUp:
      setTunnel(Tunnel::down);
      return;
    default:
      return;
  }
}

// The session's events ------------------------------------------------------------

// A tunnel found up at start: the session counts from now, without the
// events of a connect.
void TunnelSession::beginCounting() {
  connectedAt_ = now();
  setup_.checks._startPingTimer();
  StatsService::instance().recordConnect(setup_.selectionLabel());
}

void TunnelSession::open() {
  if (auto surfaces = setup_.surfaces()) {
    surfaces->dismissConnectivityOverlay();
    surfaces->clearNoInternetEscape();
  }
  beginCounting();
  spawn(setup_.analytics->trackConnected(nodeId_.value_or("")), "MAIN connected");
  spawn(setup_.checks._winAwaitTunnelReadyThenProbe(), "MAIN tunnel ready");
}

void TunnelSession::leave() {
  setTunnel(Tunnel::down);
  spawn(endSession(), "MAIN disconnected");
  spawn(setup_.checks._runAvailabilityProbe(Millis(8000), true), "MAIN probe after disconnect");
}

QCoro::Task<void> TunnelSession::endSession() {
  lastDisconnectAt_ = now();
  setup_.checks.endTunnelReadyWait();
  setup_.checks._stopPingTimer();
  StatsService::instance().recordDisconnect();
  // No native disconnect reason exists on this platform.
  auto sending = setup_.analytics->trackDisconnected(
      "user_requested", millisSince(connectedAt_, now()), traffic_.download(), traffic_.upload(),
      nodeId_.value_or(""));
  connectedAt_.reset();
  traffic_.reset();
  setup_.analytics->sessionId.reset();
  return sending;
}

std::optional<QCoro::Task<void>> TunnelSession::close() {
  switchWatchdog_.reset();
  setTunnel(Tunnel::closed);
  auto monitor = std::exchange(monitor_, nullptr);
  if (!monitor) return std::nullopt;
  return reportMonitorStopped(monitor, "userInitiated");
}

// The monitor -------------------------------------------------------------------

void TunnelSession::stopMonitor(const std::string& reason) {
  if (auto monitor = std::exchange(monitor_, nullptr))
    spawn(reportMonitorStopped(monitor, reason), "MAIN tunnel disconnected");
}

// A disconnect, a teardown and a switch take or hold the monitor before
// their stop: one still running here watches a tunnel that ended by itself
// (the runtime died), and must not bring a node up again without a tap.
void TunnelSession::stopMonitorOfEndedTunnel() {
  if (!monitor_) return;
  consoleLine("[MAIN] tunnel ended without a stop (reason=" + std::string(kEndedByItself) + ")");
  stopMonitor(kEndedByItself);
}

QCoro::Task<void> TunnelSession::reportMonitorStopped(
    const std::shared_ptr<WindowsTunnelMonitor>& monitor, const std::string& reason) {
  monitor->stop();
  std::optional<std::string> nodeKey;
  if (!monitor->backups().empty()) nodeKey = monitor->backups().front().nodeId;
  return setup_.analytics->trackTunnelDisconnected(reason, millisSince(tunnelStartedAt_, now()),
                                                   traffic_.download(), traffic_.upload(), nodeKey);
}

}  // namespace qel
