/*
 * Watches a running tunnel on a periodic timer and decides whether to leave it alone, wait for the
 * internet to return, or switch to a backup node. Each tick runs _runHealthCheck, which first
 * checks for a wake from sleep and long traffic silences, then probes through the tunnel. Downlink
 * growth reported by onTraffic also counts as a pass. Two failures after warmup start
 * _runDiagnostics, which checks reachability around the tunnel and then does nothing, starts
 * _runWaitingLoop or calls _performServerReplace. The flags checkRunning_, diagnosticsRunning_ and
 * replacing_ keep each stage from overlapping itself, and stopped_ is checked again after waits.
 */
#include "app/services/tunnel/windows_tunnel_monitor.h"

#include <algorithm>
#include <chrono>

#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/tunnel/native_tunnel_probe.h"

namespace qel {

namespace {

using std::chrono::duration_cast;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Downlink bytes gained between two checks, or during the reconfirm pause, that count as working
// traffic even when the probe fails.
constexpr int64_t kByteFlowPass = 65536;
// Failures this soon after start or a switch are not counted, unless a pass already ended the
// warmup.
constexpr seconds kWarmup{20};
// Consecutive counted failures needed before diagnostics run.
constexpr int kFailuresToDiagnose = 2;
// Pause in diagnostics before downlink growth is measured again.
constexpr milliseconds kReconfirmWait{3000};
// Time between reachability polls in waiting mode.
constexpr milliseconds kWaitingPoll{10000};
// At most kSwitchLimit switches within this window; one more gives up.
constexpr seconds kSwitchWindow{60};
constexpr size_t kSwitchLimit = 3;
// A gap between ticks this long is taken as sleep; it is also how long after a reconnect traffic
// must appear.
constexpr seconds kSleepGap{120};
constexpr minutes kStall{30};
constexpr hours kDeath{12};

constexpr const char* kInternetUnavailable = "INTERNET_UNAVAILABLE";
constexpr const char* kTunnelAvailable = "TUNNEL_INTERNET_AVAILABLE";
constexpr const char* kTunnelUnavailable = "TUNNEL_INTERNET_UNAVAILABLE";
constexpr const char* kNoAction = "NO_ACTION";
constexpr const char* kServerReplace = "SERVER_REPLACE";
constexpr const char* kWaitingMode = "WAITING_MODE";

// Truncated through microseconds: 1999 µs gives 1 ms.
int64_t millisBetween(TimePoint from, TimePoint to) {
  return duration_cast<microseconds>(to - from).count() / 1000;
}

const char* availability(bool reachable) { return reachable ? "AVAILABLE" : "UNAVAILABLE"; }

// Clears a flag on every way out of a coroutine, failures included.
struct FlagGuard {
  // Held by reference so the destructor clears the member itself.
  bool& flag;
  ~FlagGuard() { flag = false; }
};

// Keeps the analytics service alive until its report is sent, also when the
// monitor and the owner are gone by then.
QCoro::Task<void> holding(std::shared_ptr<AnalyticsService> service, QCoro::Task<void> sending) {
  co_await std::move(sending);
}

}  // namespace

// Handed out as a shared_ptr because start() and the coroutines use weak_from_this and
// shared_from_this, which need the object to be owned by one.
std::shared_ptr<WindowsTunnelMonitor> WindowsTunnelMonitor::create(
    std::shared_ptr<AnalyticsService> analytics, std::vector<NodeEntry> backups, RefetchBackups refetchBackups,
    SwitchServer switchServer, OnTeardown onTeardown, std::string sessionId,
    TunnelMonitorTargets targets) {
  return std::shared_ptr<WindowsTunnelMonitor>(new WindowsTunnelMonitor(
      std::move(analytics), std::move(backups), std::move(refetchBackups), std::move(switchServer),
      std::move(onTeardown), std::move(sessionId), std::move(targets)));
}

WindowsTunnelMonitor::WindowsTunnelMonitor(std::shared_ptr<AnalyticsService> analytics,
                                           std::vector<NodeEntry> backups,
                                           RefetchBackups refetchBackups,
                                           SwitchServer switchServer, OnTeardown onTeardown,
                                           std::string sessionId, TunnelMonitorTargets targets)
    : analytics_(std::move(analytics)),
      sessionId_(std::move(sessionId)),
      backups_(std::move(backups)),
      switchServer_(std::move(switchServer)),
      refetchBackups_(std::move(refetchBackups)),
      onTeardown_(std::move(onTeardown)),
      targets_(std::move(targets)) {}

void WindowsTunnelMonitor::start() {
  stopped_ = false;
  gaveUp_ = false;
  lastTrafficAt_ = now();
  activeSince_ = now();
  failCount_ = 0;
  // -1 marks no baseline, so the first check after start or a switch counts growth as 0.
  lastDownlinkBytes_ = -1;
  std::weak_ptr<WindowsTunnelMonitor> weak = weak_from_this();
  // The callback holds only a weak pointer, so a tick after the monitor is gone does nothing; each
  // tick spawns a new check, and checkRunning_ drops it if one is still running.
  timer_ = Scheduler::current().periodic(checkInterval_, [weak] {
    if (const auto self = weak.lock()) spawn(self->_runHealthCheck(), "WindowsTunnelMonitor");
  });
  consoleLine("[WTM] started, session=" + sessionId_ + ", backups=" + std::to_string(backups_.size()));
}

void WindowsTunnelMonitor::stop() {
  // Coroutines already waiting see this after their wait and stop; clearing waiting_ ends the
  // waiting loop at its next check.
  stopped_ = true;
  waiting_ = false;
  if (timer_) timer_->stop();
  timer_.reset();
  consoleLine("[WTM] stopped");
}

void WindowsTunnelMonitor::onTraffic(int64_t download, int64_t upload) {
  // The totals are cumulative, so an unchanged pair means no traffic and must not refresh
  // lastTrafficAt_.
  if (download == downlinkTotal_ && upload == uplinkTotal_) return;
  downlinkTotal_ = download;
  uplinkTotal_ = upload;
  lastTrafficAt_ = now();
  stallReported_ = false;
  // Any traffic after a reconnect proves it worked, so the reconnect-dead watcher is disarmed.
  if (lastReconnectAt_) {
    lastReconnectAt_.reset();
    reconnectDeadReported_ = false;
  }
}

// The front of backups_ is the running node, as _adoptActive keeps it.
std::string WindowsTunnelMonitor::currentNodeId() const {
  if (backups_.empty() || backups_.front().nodeId.empty()) return "<unknown>";
  return backups_.front().nodeId;
}

void WindowsTunnelMonitor::recordProbe(bool probePassed, bool checkPassed) {
  lastHealth_ = probePassed ? "PASS" : "FAIL";
  // verifyCount_ counts consecutive passes; any failure sets it back to 0.
  verifyCount_ = checkPassed ? verifyCount_ + 1 : 0;
}

QCoro::Task<void> WindowsTunnelMonitor::_runHealthCheck() {
  // Keeps the monitor alive across the waits below even if its owner lets go.
  const auto self = shared_from_this();
  if (stopped_ || checkRunning_) co_return;
  checkRunning_ = true;
  FlagGuard running{checkRunning_};
  _detectWake();
  co_await _checkWatchers();
  if (stopped_ || waiting_) co_return;
  const bool probe = co_await _probeInsideTunnel();
  if (stopped_) co_return;

  // With a baseline of 100000 and a total of 170000, growth is 70000, at least kByteFlowPass, so
  // the check passes even if the probe failed.
  const int64_t growth = lastDownlinkBytes_ == -1 ? 0 : downlinkTotal_ - lastDownlinkBytes_;
  lastDownlinkBytes_ = downlinkTotal_;
  const bool passed = probe || growth >= kByteFlowPass;
  recordProbe(probe, passed);
  std::string line =
      "[WTM] health-check: " + lastHealth_ + " (verify " + std::to_string(verifyCount_) + ")";
  if (!probe && passed) line += " [byte-flow +" + std::to_string(growth) + "B]";
  consoleLine(line);

  // A pass ends warmup and clears the switch history, so the rate limit only counts switches with
  // no pass between them.
  if (passed) {
    warmupDone_ = true;
    switchAttempts_.clear();
    failCount_ = 0;
    co_return;
  }
  if (!warmupDone_ && activeSince_ && now() - *activeSince_ < kWarmup) {
    consoleLine("[WTM] health FAIL during warmup — tunnel still settling, not replacing");
    co_return;
  }
  // A failure while diagnostics run is not counted, so a single run is not followed at once by a
  // second.
  if (diagnosticsRunning_) co_return;
  warmupDone_ = true;
  ++failCount_;
  // The first failure is only logged; the next counted one, with no pass between, runs
  // diagnostics.
  if (failCount_ >= kFailuresToDiagnose) {
    co_await _runDiagnostics();
  } else {
    consoleLine("[WTM] transient FAIL " + std::to_string(failCount_) + "/" +
                std::to_string(kFailuresToDiagnose) + " — deferring diagnostics");
  }
}

QCoro::Task<bool> WindowsTunnelMonitor::_probeInsideTunnel() {
  InsideTunnelTargets targets = targets_.inside;
  const bool opened = co_await InsideTunnelProbe::anyOpens(std::move(targets));
  co_return opened;
}

QCoro::Task<bool> WindowsTunnelMonitor::outside(std::string url) {
  const bool reachable = co_await NativeTunnelProbe::checkOutsideTunnel(std::move(url));
  co_return reachable;
}

QCoro::Task<void> WindowsTunnelMonitor::_runDiagnostics() {
  const auto self = shared_from_this();
  diagnosticsRunning_ = true;
  FlagGuard running{diagnosticsRunning_};
  const TimePoint started = now();
  const std::string previousNodeId = currentNodeId();
  Json details = {{"firstHealthCheckAttempt", "FAILED"},
                  {"tunnelInternetCheck", "NOT_RUN"},
                  {"foreignServersCheck", "NOT_RUN"},
                  {"yandexCheck", "NOT_RUN"}};
  Verdict verdict;

  const bool inside = co_await _probeInsideTunnel();
  if (stopped_) co_return;
  details["tunnelInternetCheck"] = availability(inside);
  if (inside) {
    failCount_ = 0;
    verdict = {kInternetUnavailable, kTunnelAvailable, kNoAction};
  } else {
    // Reached only when the tunnel probe failed; checks from outside the tunnel tell a dead
    // internet from a dead tunnel.
    const bool foreign = co_await outside(targets_.foreignUrl);
    if (stopped_) co_return;
    details["foreignServersCheck"] = availability(foreign);
    verdict.internet = "INTERNET_FULLY_AVAILABLE";
    if (!foreign) {
      const bool domestic = co_await outside(targets_.domesticUrl);
      if (stopped_) co_return;
      details["yandexCheck"] = availability(domestic);
      verdict.internet = domestic ? "INTERNET_AVAILABLE_BY_WHITELIST" : kInternetUnavailable;
    }
    // With no internet at all, switching servers cannot help, so the monitor waits instead.
    if (verdict.internet == kInternetUnavailable) {
      verdict.tunnel = kTunnelUnavailable;
      verdict.action = kWaitingMode;
    } else {
      // The internet works but the probe failed; if the downlink grows by kByteFlowPass during the
      // pause (say +80000 bytes), the tunnel is taken as carrying traffic.
      const int64_t before = downlinkTotal_;
      co_await Scheduler::current().sleep(kReconfirmWait);
      if (stopped_) co_return;
      const int64_t growth = downlinkTotal_ - before;
      if (growth >= kByteFlowPass) {
        consoleLine("[WTM] 2nd-check: downlink +" + std::to_string(growth) +
                    "B during reconfirm — tunnel carrying traffic, NO_ACTION");
        failCount_ = 0;
        verdict.tunnel = kTunnelAvailable;
        verdict.action = kNoAction;
      } else {
        // A second probe decides between no action and replacing the server.
        const bool again = co_await _probeInsideTunnel();
        if (stopped_) co_return;
        details["tunnelInternetCheck"] = availability(again);
        if (again) failCount_ = 0;
        verdict.tunnel = again ? kTunnelAvailable : kTunnelUnavailable;
        verdict.action = again ? kNoAction : kServerReplace;
      }
    }
  }

  const int64_t durationMs = millisBetween(started, now());
  consoleLine("[WTM] diagnostics: internet=" + verdict.internet + " tunnel=" + verdict.tunnel +
              " action=" + verdict.action + " (" + std::to_string(durationMs) + "ms)");
  std::optional<std::string> replaced;
  // Gives the new node's id when a switch succeeded, otherwise nothing.
  if (verdict.action == kServerReplace) replaced = co_await _performServerReplace(previousNodeId);
  if (stoppedByOwner()) co_return;
  const bool waitingMode = verdict.action == kWaitingMode;
  // vlessKey is the new node when replaced, else the same as previousVlessKey.
  report("HEALTH_CHECK_FAILED", replaced.value_or(previousNodeId), previousNodeId,
         std::move(verdict), replaced.has_value(), durationMs, std::move(details));
  // Started after the report, and only when no waiting loop runs yet.
  if (waitingMode && !waiting_) spawn(_runWaitingLoop(), "WindowsTunnelMonitor waiting");
}

// Polls until both reachability checks pass or the monitor stops; the foreign check runs only once
// the domestic one succeeds.
QCoro::Task<void> WindowsTunnelMonitor::_runWaitingLoop() {
  const auto self = shared_from_this();
  waiting_ = true;
  consoleLine("[WTM] entering waiting mode (no internet)");
  while (!stopped_ && waiting_) {
    co_await Scheduler::current().sleep(kWaitingPoll);
    if (stopped_) break;
    const bool domestic = co_await outside(targets_.domesticUrl);
    if (stopped_) break;
    bool foreign = false;
    if (domestic) foreign = co_await outside(targets_.foreignUrl);
    if (stopped_) break;
    if (domestic && foreign) {
      // Cleared before the wait, so the loop ends after the restore, and diagnostics during the
      // restore may start a new loop.
      waiting_ = false;
      co_await _onInternetRestored();
    }
  }
  consoleLine(std::string("[WTM] left waiting mode (waiting=") + (waiting_ ? "true" : "false") +
              " stopped=" + (stopped_ ? "true" : "false") + ")");
}

// After waiting mode, one probe through the tunnel decides whether the old node still works or
// must be replaced; the report carries duration 0.
QCoro::Task<void> WindowsTunnelMonitor::_onInternetRestored() {
  const std::string previousNodeId = currentNodeId();
  const bool up = co_await _probeInsideTunnel();
  if (stopped_) co_return;
  recordProbe(up, up);
  if (up) failCount_ = 0;
  std::optional<std::string> replaced;
  if (!up) replaced = co_await _performServerReplace(previousNodeId);
  if (stoppedByOwner()) co_return;
  const std::string action = up ? kNoAction : kServerReplace;
  consoleLine(std::string("[WTM] internet restored: tunnel=") + (up ? "UP" : "DOWN") +
              " action=" + action);
  Json details = {{"tunnelInternetCheck", "RECHECK"},
                  {"foreignServersCheck", "AVAILABLE"},
                  {"yandexCheck", "AVAILABLE"}};
  Verdict verdict{"INTERNET_FULLY_AVAILABLE", up ? kTunnelAvailable : kTunnelUnavailable, action};
  report("WAITING_MODE_RECOVERED", replaced.value_or(previousNodeId), previousNodeId,
         std::move(verdict), replaced.has_value(), 0, std::move(details));
}

void WindowsTunnelMonitor::send(const std::function<QCoro::Task<void>(AnalyticsService&)>& track) {
  // track runs before send returns, so the callers' lambdas use their references to local values
  // while those still exist; holding keeps the analytics service alive until the report is sent.
  if (stoppedByOwner()) return;
  spawn(holding(analytics_, track(*analytics_)), "WindowsTunnelMonitor report");
}

void WindowsTunnelMonitor::report(std::string trigger, std::string nodeId,
                                  std::string previousNodeId, Verdict verdict, bool serverChanged,
                                  int64_t durationMs, Json details) {
  Json payload = {{"trigger", std::move(trigger)},
                  {"vlessKey", std::move(nodeId)},
                  {"previousVlessKey", std::move(previousNodeId)},
                  {"internetVerdict", std::move(verdict.internet)},
                  {"tunnelVerdict", std::move(verdict.tunnel)},
                  {"finalAction", std::move(verdict.action)},
                  {"serverChanged", serverChanged},
                  {"diagnosticDuration", durationMs},
                  {"checkDetails", std::move(details)}};
  send([&](AnalyticsService& analytics) { return analytics.trackTunnelReport(std::move(payload)); });
}

QCoro::Task<std::optional<std::string>> WindowsTunnelMonitor::_performServerReplace(
    std::string previousNodeId) {
  // A replacement already running makes this call a no-op with no new node.
  if (replacing_) co_return std::nullopt;
  replacing_ = true;
  FlagGuard running{replacing_};
  // Counters and uptime are taken before switching, for the reconnect report about the node being
  // left.
  const int64_t bytesIn = downlinkTotal_;
  const int64_t bytesOut = uplinkTotal_;
  const int64_t uptimeMs = activeSince_ ? millisBetween(*activeSince_, now()) : 0;

  // The front entry is the node that failed, so only the entries after it are candidates; empty
  // backups give no candidates.
  const std::vector<NodeEntry> candidates(backups_.empty() ? backups_.end() : backups_.begin() + 1,
                                          backups_.end());
  // Issued together, awaited together.
  std::vector<QCoro::Task<bool>> probes;
  for (const NodeEntry& candidate : candidates) {
    const auto url = NativeTunnelProbe::backupUrl(candidate);
    // A candidate that forms no URL counts as unreachable without a probe.
    probes.push_back(url ? outside(*url) : []() -> QCoro::Task<bool> { co_return false; }());
  }
  std::vector<bool> alive;
  for (auto& probe : probes) alive.push_back(co_await std::move(probe));
  if (stopped_) co_return std::nullopt;

  // A switch that answered false had stopped the running node first.
  bool tunnelStopped = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!alive[i]) continue;
    // The 1-based position matches the candidate's place in backups_ and is reported as the
    // attempt.
    const int position = static_cast<int>(i) + 1;
    consoleLine("[WTM] handshake backup[" + std::to_string(position) + "] ALIVE → switching");
    const auto switched = co_await _trySwitch(candidates[i].config);
    // Nothing means the monitor stopped or the rate limit gave up, so no further switch is tried.
    if (!switched) co_return std::nullopt;
    tunnelStopped = tunnelStopped || !*switched;
    if (*switched) {
      // Fetched after a successful switch so the backups reflect the server's current list, with
      // the new node kept first.
      const std::vector<NodeEntry> fresh = co_await _refetch();
      _adoptActive(candidates[i], fresh);
      _emitReconnect(position, previousNodeId, bytesIn, bytesOut, uptimeMs);
      co_return candidates[i].nodeId;
    }
  }

  // No probed backup worked, so a fresh list is fetched and its first node tried; its report
  // attempt is 0.
  const std::vector<NodeEntry> fresh = co_await _refetch();
  if (stopped_) co_return std::nullopt;
  if (!fresh.empty()) {
    const auto switched = co_await _trySwitch(fresh.front().config);
    if (!switched) co_return std::nullopt;
    tunnelStopped = tunnelStopped || !*switched;
    if (*switched) {
      const NodeEntry node = fresh.front();
      _adoptActive(node, fresh);
      _emitReconnect(0, previousNodeId, bytesIn, bytesOut, uptimeMs);
      co_return node.nodeId;
    }
  }
  consoleLine("[WTM] SERVER_REPLACE: no reachable server found");
  // No node runs any more: a later replacement would start one without the
  // user asking.
  if (tunnelStopped) co_await _giveUp(kNoReachableServer);
  co_return std::nullopt;
}

// Gives nothing when stopped or rate-limited, otherwise the switch callback's answer.
QCoro::Task<std::optional<bool>> WindowsTunnelMonitor::_trySwitch(std::string config) {
  // The owner may have stopped the monitor while backups were probed.
  if (stopped_) co_return std::nullopt;
  const TimePoint at = now();
  // Attempts older than the window are pruned. With attempts at 0, 30 and 50 s, a switch at 70 s
  // keeps two and may go ahead, while one at 55 s keeps three and gives up.
  std::erase_if(switchAttempts_, [&](TimePoint t) { return t < at - kSwitchWindow; });
  if (switchAttempts_.size() >= kSwitchLimit) {
    consoleLine("[WTM] reconnect rate-limited: " + std::to_string(switchAttempts_.size()) +
                " attempts in " + std::to_string(kSwitchWindow.count()) + "s → giving up");
    co_await _giveUp("reconnect_rate_limited");
    co_return std::nullopt;
  }
  switchAttempts_.push_back(at);
  const bool switched = co_await switchServer_(std::move(config));
  co_return switched;
}

QCoro::Task<void> WindowsTunnelMonitor::_giveUp(std::string reason) {
  if (stopped_) co_return;
  // Set before the teardown wait so every other coroutine stops at its next check; the early
  // return makes a second call do nothing.
  stopped_ = true;
  gaveUp_ = true;
  consoleLine("[WTM] giving up (reason=" + reason + ")");
  co_await onTeardown_(std::move(reason));
}

void WindowsTunnelMonitor::_adoptActive(const NodeEntry& node,
                                        const std::vector<NodeEntry>& freshList) {
  // The adopted node goes first, then the fresh list without any entry that has the same config.
  std::vector<NodeEntry> rebuilt{node};
  for (const NodeEntry& entry : freshList) {
    if (entry.config != node.config) rebuilt.push_back(entry);
  }
  backups_ = std::move(rebuilt);
  // The new node starts like a fresh start: new warmup, no baseline, and failure and pass counts
  // cleared.
  activeSince_ = now();
  lastTrafficAt_ = now();
  lastHealth_ = "PASS";
  verifyCount_ = 0;
  failCount_ = 0;
  lastDownlinkBytes_ = -1;
  warmupDone_ = false;
}

QCoro::Task<std::vector<NodeEntry>> WindowsTunnelMonitor::_refetch() {
  std::vector<NodeEntry> fresh;
  if (stopped_) co_return fresh;
  try {
    fresh = co_await refetchBackups_();
  } catch (const std::exception& error) {
    consoleLine(std::string("[WTM] backup re-fetch failed: ") + error.what());
    fresh.clear();
  }
  co_return fresh;
}

void WindowsTunnelMonitor::_emitReconnect(int attempt, std::string previousNodeId, int64_t bytesIn,
                                         int64_t bytesOut, int64_t uptimeMs) {
  consoleLine("[WTM] SERVER_REPLACE done: backupAttempt=" + std::to_string(attempt));
  // Arms the reconnect-dead watcher in _checkWatchers; traffic through onTraffic disarms it.
  lastReconnectAt_ = now();
  lastReconnectReason_ = "health_failed";
  lastReconnectAttempt_ = attempt;
  reconnectDeadReported_ = false;
  send([&](AnalyticsService& analytics) {
    return analytics.trackTunnelReconnect(std::move(previousNodeId), attempt, uptimeMs, bytesIn,
                                          bytesOut);
  });
}

void WindowsTunnelMonitor::_detectWake() {
  const TimePoint at = now();
  const std::optional<TimePoint> previous = std::exchange(lastTickAt_, at);
  // The first tick only records the time; a gap of kSleepGap or more between ticks means the timer
  // could not fire, taken as sleep.
  if (!previous || at - *previous < kSleepGap) return;
  const int64_t gapMs = millisBetween(*previous, at);
  consoleLine("[WTM] wake detected: slept ~" + std::to_string(gapMs / 1000) + "s");
  // Counting from the wake keeps the sleep itself from setting off the stall and death watchers,
  // and drops any pending reconnect check.
  lastTrafficAt_ = at;
  stallReported_ = false;
  lastReconnectAt_.reset();
  send([&](AnalyticsService& analytics) { return analytics.trackTunnelWake(gapMs); });
}

QCoro::Task<void> WindowsTunnelMonitor::_checkWatchers() {
  const TimePoint at = now();
  const std::string nodeId = currentNodeId();
  // Twelve hours without traffic is reported once and tears the tunnel down, ending this pass
  // before the other watchers run.
  if (lastTrafficAt_ && !deathReported_ && at - *lastTrafficAt_ >= kDeath) {
    deathReported_ = true;
    const int64_t sinceMs = millisBetween(*lastTrafficAt_, at);
    // Whole hours by integer division: 45000000 ms shows as 12h.
    consoleLine("[WTM] death_timeout: " + std::to_string(sinceMs / 3'600'000) + "h no traffic");
    send([&](AnalyticsService& analytics) {
      return analytics.trackTunnelDeathTimeout(sinceMs, nodeId, lastHealth_);
    });
    std::string reason = "death_timeout";
    co_await onTeardown_(std::move(reason));
    co_return;
  }
  // Reported once per silence; onTraffic or a wake re-arms it, and it is skipped in waiting mode,
  // where no traffic is expected.
  if (lastTrafficAt_ && !stallReported_ && !waiting_ && at - *lastTrafficAt_ >= kStall) {
    stallReported_ = true;
    consoleLine("[WTM] traffic_stall: 30min no traffic");
    send([&](AnalyticsService& analytics) {
      return analytics.trackTunnelTrafficStall(millisBetween(*lastTrafficAt_, at), nodeId,
                                               lastHealth_);
    });
  }
  if (lastReconnectAt_ && !reconnectDeadReported_ && at - *lastReconnectAt_ >= kSleepGap) {
    // Traffic since the reconnect means it worked, so nothing is reported.
    if (lastTrafficAt_ && *lastTrafficAt_ > *lastReconnectAt_) co_return;
    reconnectDeadReported_ = true;
    consoleLine("[WTM] reconnect_dead: no traffic 2min after reconnect");
    send([&](AnalyticsService& analytics) {
      return analytics.trackTunnelReconnectDead(lastReconnectReason_, nodeId,
                                                lastReconnectAttempt_);
    });
  }
}

}  // namespace qel
