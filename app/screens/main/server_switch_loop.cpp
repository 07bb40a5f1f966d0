/*
 * Keeps the chosen server and applies a change to a live or starting tunnel through the
 * controller. A selection change clears the availability cache when the server differs, syncs the
 * native state and requests a switch if a tunnel is connected, connecting or being replaced, or if
 * the loop already runs. A request sets the pending flag and starts the loop only when none is
 * running. Each cycle clears the flag, tears down a held tunnel and connects again, each step
 * within its time limit.
 */
#include "app/screens/main/server_switch_loop.h"

#include "app/screens/main/connection_controller.h"
#include "app/services/api/time_limit.h"
#include "app/services/async/spawn.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/probe/availability_cache.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// The time limit waits for a value; a connect or disconnect has none.
QCoro::Task<bool> finished(QCoro::Task<void> step) {
  co_await std::move(step);
  co_return true;
}

}  // namespace

ServerSwitchLoop::ServerSwitchLoop(ConnectionController& controller) : controller_(controller) {}

void ServerSwitchLoop::setSelection(ServerSelectionRef selection) {
  selection_ = std::move(selection);
  Q_EMIT selectionChanged();
}

void ServerSwitchLoop::setRunning(bool running, bool fromActive) {
  loopRunning_ = running;
  switchFromActive_ = fromActive;
  Q_EMIT loopRunningChanged();
}

void ServerSwitchLoop::selectServer(ServerSelectionRef selection) {
  // The comparison is made before the move. Choosing the same server again keeps the cache but
  // still checks whether to switch.
  const bool changed = selection != selection_;
  setSelection(std::move(selection));
  if (changed) AvailabilityCache(Preferences::instance()).clear();
  spawn(_switchIfConnected(), "SWITCH selection");
}

void ServerSwitchLoop::useAutomaticServer() {
  setSelection(ServerSelection::automatic());
  _requestServerSwitch();
}

QCoro::Task<void> ServerSwitchLoop::_switchIfConnected() {
  // Holds a shared reference so the controller, and the loop it owns, stay alive across this
  // coroutine's waits.
  auto owner = controller_.shared_from_this();
  co_await controller_._syncNativeConnectionState();
  // The monitor's switch runs a tunnel too, though the engine is between
  // two nodes.
  const bool willSwitch = controller_.connected() || controller_.connecting() ||
                          controller_.replacing() || loopRunning_;
  _logSwitch("selectionChanged", "willSwitch=" + flag(willSwitch));
  if (willSwitch) _requestServerSwitch();
}

void ServerSwitchLoop::_requestServerSwitch() {
  switchPending_ = true;
  _logSwitch("requested");
  // A running loop sees the pending flag at its next check, so one loop serves every request made
  // while it runs. For example, three selections during one connect lead to exactly one more
  // cycle.
  if (!loopRunning_) spawn(_runSwitchLoop(), "SWITCH loop");
}

QCoro::Task<void> ServerSwitchLoop::_runSwitchLoop() {
  auto owner = controller_.shared_from_this();
  const bool active = controller_.holdsTunnel();
  // fromActive is recorded once at the start, so the switching property stays true for the whole
  // run, even after the teardown.
  setRunning(true, active);
  // The connect run this loop stopped waiting for; the end of the loop
  // clears only its flag.
  uint64_t abandonedConnect = 0;
  // The failure is caught so that the running flag and the abandoned connect are cleared first; it
  // is then rethrown to the spawn.
  std::exception_ptr failure;
  try {
    while (switchPending_ && controller_.mounted()) {
      auto cycling = cycle(abandonedConnect);
      co_await std::move(cycling);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  setRunning(false, false);
  controller_.clearConnectingRun(abandonedConnect);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ServerSwitchLoop::cycle(uint64_t& abandonedConnect) {
  // The flag is cleared before any await, so a request made during this cycle leads to one more
  // cycle.
  switchPending_ = false;
  co_await controller_._syncNativeConnectionState();
  const bool needTeardown = controller_.holdsTunnel();
  _logSwitch("cycle", "needTeardown=" + flag(needTeardown));
  if (needTeardown) {
    try {
      auto disconnecting =
          withTimeLimit(finished(controller_._disconnect()), kDisconnectLimit, "switch disconnect");
      co_await std::move(disconnecting);
    } catch (const TimeoutException&) {
      _logSwitch("disconnectTimeout");
      // The disconnect runs on in the background; the connect may start.
      controller_.clearDisconnectingRun(controller_.disconnectingRun());
    }
  }
  if (!controller_.mounted()) co_return;
  try {
    auto connecting = withTimeLimit(finished(controller_._connect()), kConnectLimit, "switch connect");
    co_await std::move(connecting);
  } catch (const TimeoutException&) {
    _logSwitch("connectTimeout");
    // Only the latest timed-out run is kept; the loop's end clears that run's connecting flag.
    abandonedConnect = controller_.connectingRun();
  }
  _logSwitch("cycleDone");
}

void ServerSwitchLoop::_logSwitch(const std::string& event, const std::string& extra) const {
  const std::string detail = "sornState=" + controller_.status().state +
                             " connecting=" + flag(controller_.connecting()) +
                             " disconnecting=" + flag(controller_.disconnecting()) +
                             " loopRunning=" + flag(loopRunning_) +
                             " pending=" + flag(switchPending_) + " " + extra;
  DebugLogService::instance().log("SWITCH", event + " target=" + selection_->label, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, detail);
}

}  // namespace qel
