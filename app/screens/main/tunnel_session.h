// The life of the tunnel's session, from the tap that asks for it to the end
// that closes it: which run of ours holds the tunnel, the monitor that
// watches it, the node replacement in between, the session's statistics and
// analytics events, and the sheet an end nobody asked for opens.
//
// Its state is one value, `State`, and every change of it is a transition
// below: the controller's operations (connect, disconnect, teardown, the
// monitor's switch) and the engine's statuses only call them. The session
// runs no coroutine of its own; what it reports goes out through spawned
// tasks that hold what they need.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/main/session_traffic.h"
#include "app/services/async/scheduler.h"

namespace qel {

class AnalyticsService;
class FailureSurfaces;
class TunnelChecks;
class WindowsTunnelMonitor;

class TunnelSession {
 public:
  // What the tunnel is, as far as the session is concerned.
  enum class Tunnel {
    // No engine status has been read yet.
    unseen,
    // No session: the engine is not connected, or not yet.
    down,
    // The session is open: reported connected, counted in the statistics,
    // pinged; its node reports "CONNECTED".
    up,
    // The monitor moves the open session to another node; the old node
    // still reports "CONNECTED".
    replacing,
    // The same, after the old node left "CONNECTED": that leave is held
    // back, and is the session's end only if no new node comes up.
    replacingAfterLeave,
    // The monitor replaces a node that never reported "CONNECTED": no
    // session is open yet, the new node's "CONNECTED" opens it.
    replacingBeforeUp,
    // The session's end went out before a sign-out: no later status opens
    // or ends a session again.
    closed,
  };
  // The run of ours under way, known by its number.
  enum class Run { none, connecting, disconnecting };

  struct State {
    Tunnel tunnel = Tunnel::unseen;
    Run run = Run::none;
    uint64_t runId = 0;
    bool operator==(const State&) const = default;
  };

  struct Setup {
    std::shared_ptr<AnalyticsService> analytics;
    TunnelChecks& checks;
    // The view while it is shown.
    std::function<std::shared_ptr<FailureSurfaces>()> surfaces;
    // The server choice's label, which the statistics keep.
    std::function<std::string()> selectionLabel;
    // Every change of the state, with the one before.
    std::function<void(const State& before)> changed;
  };

  // The reason a tunnel that ended without a stop of ours reports.
  static constexpr const char* kEndedByItself = "runtime_exited";
  // How long a replacement waits for its new node's "CONNECTED".
  static constexpr Millis kSwitchWatchdog{25000};

  explicit TunnelSession(Setup setup);
  ~TunnelSession();

  const State& state() const { return state_; }
  bool connecting() const { return state_.run == Run::connecting; }
  bool disconnecting() const { return state_.run == Run::disconnecting; }
  uint64_t connectingRun() const { return connecting() ? state_.runId : 0; }
  uint64_t disconnectingRun() const { return disconnecting() ? state_.runId : 0; }
  static bool replacing(Tunnel tunnel);
  bool replacing() const { return replacing(state_.tunnel); }
  // The session's node reports "CONNECTED".
  bool up() const { return state_.tunnel == Tunnel::up || state_.tunnel == Tunnel::replacing; }

  // Runs ------------------------------------------------------------------
  // A connect begins unless a run of ours or a replacement holds the
  // tunnel: its run number, or none.
  std::optional<uint64_t> beginConnect();
  // A disconnect begins unless one runs: it overtakes every connect and
  // switch under way, stops the monitor and ends a replacement.
  std::optional<uint64_t> beginDisconnect();
  // The monitor gave the tunnel up: as a disconnect, without a run.
  void beginTeardown(const std::string& reason);
  // Only that run's hold ends (the switch loop gives up on runs by number).
  void endRun(uint64_t run);
  // Operations hold the stop count they began under: a disconnect or
  // teardown since then overtook them.
  uint64_t stopCount() const { return stopCount_; }
  bool overtaken(uint64_t stopCount) const { return stopCount_ != stopCount; }

  // The engine ----------------------------------------------------------
  // A status, the engine's own or one read back.
  void onStatus(const std::string& state, int64_t download, int64_t upload);
  // The tunnel's start: the time its duration counts from.
  void tunnelStarting();
  // The tunnel of this session runs; the monitor watches it from now on.
  void watch(std::shared_ptr<WindowsTunnelMonitor> monitor, const std::string& nodeId);
  const std::shared_ptr<WindowsTunnelMonitor>& monitor() const { return monitor_; }
  // The node the session reports in its analytics events.
  void setNodeId(std::string nodeId) { nodeId_ = std::move(nodeId); }

  // Replacement -------------------------------------------------------
  void beginReplacing();
  // The new node runs; the replacement waits a bounded time for its
  // "CONNECTED".
  void replacementStarted();
  // The engine's stop of the old node: its adapter's totals are kept.
  void oldNodeStopped() { traffic_.carryOver(); }
  // A switch that failed ends the replacement, unless the monitor goes on
  // with its next node.
  void switchFailed();

  // At a sign-out with the tunnel up, in two steps: `close` stops the
  // monitor (the task reports it) and ends every session for good, then
  // `endSession` ends the open one in the statistics (the task sends its
  // "disconnected" event).
  std::optional<QCoro::Task<void>> close();
  bool closed() const { return state_.tunnel == Tunnel::closed; }
  QCoro::Task<void> endSession();

  std::optional<TimePoint> connectedAt() const { return connectedAt_; }
  std::optional<TimePoint> lastDisconnectAt() const { return lastDisconnectAt_; }

 private:
  void set(State next);
  void setTunnel(Tunnel tunnel);
  void endReplacing();
  void open();
  void beginCounting();
  void leave();
  void stopMonitor(const std::string& reason);
  void stopMonitorOfEndedTunnel();
  QCoro::Task<void> reportMonitorStopped(const std::shared_ptr<WindowsTunnelMonitor>& monitor,
                                         const std::string& reason);
  void stopTunnel(const std::string& reason);
  TimePoint now() const { return Scheduler::current().now(); }

  Setup setup_;
  State state_;
  uint64_t nextRun_ = 0;
  uint64_t stopCount_ = 0;
  std::shared_ptr<WindowsTunnelMonitor> monitor_;
  std::unique_ptr<Timer> switchWatchdog_;
  // The session's totals, across the node switches within it.
  SessionTraffic traffic_;
  std::optional<std::string> nodeId_;
  std::optional<TimePoint> tunnelStartedAt_;
  std::optional<TimePoint> connectedAt_;
  std::optional<TimePoint> lastDisconnectAt_;
};

}  // namespace qel
