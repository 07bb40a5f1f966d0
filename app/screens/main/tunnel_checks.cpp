/*
 * Runs the checks made while the controller holds a tunnel: the ping readout, the wait for the
 * tunnel to carry traffic, and the availability probe of the service targets. Ping results carry a
 * series number and probe runs a generation number. An async result is dropped when its number is
 * out of date or the controller is unmounted. The ready check races connections to the inside
 * addresses until one opens, the tunnel drops or the wait ends, and then forces a probe. The probe
 * shows partial results as they arrive and caches the complete set.
 */
#include "app/screens/main/tunnel_checks.h"

#include <QPointer>
#include <QVariantMap>

#include <coroutine>
#include <utility>

#include "app/core/v2ray/vantle_v2ray.h"
#include "app/screens/main/connection_controller.h"
#include "app/services/api/time_limit.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/probe/availability_cache.h"
#include "app/services/storage/preferences.h"

namespace qel {
namespace {

// The traffic test's outcome: true at the first connection that opens,
// false once every attempt has failed.
struct FirstOpen {
  size_t pending = 0;
  bool opened = false;
  bool settled = false;
  std::coroutine_handle<> waiter;

  // Each attempt counts down. A success settles the race at once; a failure settles it only if it
  // is the last attempt. With three attempts reporting fail, ok, fail, the race settles true at
  // the second report, and the third only decrements.
  void finish(bool ok) {
    --pending;
    if (settled || (!ok && pending > 0)) return;
    opened = ok;
    settled = true;
    if (auto w = std::exchange(waiter, nullptr)) w.resume();
  }

  struct Awaiter {
    std::shared_ptr<FirstOpen> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
  };
};

QCoro::Task<void> tryOpen(std::string address, quint16 port, Millis timeout,
                          std::shared_ptr<FirstOpen> race) {
  bool ok = false;
  try {
    // The probe's own timeout and the time limit use the same duration; a timeout or any exception
    // counts as a failed attempt.
    auto opening = withTimeLimit(InsideTunnelProbe::opens(address, port, timeout), timeout,
                                 "tunnel traffic test " + address);
    ok = co_await std::move(opening);
  } catch (const std::exception&) {
  }
  // This line is reached on every path, so each attempt reports once, and the last report settles
  // the race if nothing opened.
  race->finish(ok);
}

int64_t millisSince(const std::optional<TimePoint>& since) {
  // The log lines show -1 when there is no start time.
  if (!since) return -1;
  return std::chrono::duration_cast<Millis>(Scheduler::current().now() - *since).count();
}

}  // namespace

TunnelChecks::TunnelChecks(ConnectionController& controller, Setup setup)
    : controller_(controller),
      inside_(std::move(setup.inside)),
      probeTargets_(setup.probeTargets),
      serviceProbe_(std::move(setup.probeTargets), setup.probeTimeout) {}

TunnelChecks::~TunnelChecks() { serviceProbe_.dispose(); }

void TunnelChecks::debugLog(const std::string& tag, const std::string& text) const {
  DebugLogService::instance().log(tag, text);
}

int TunnelChecks::verifyCount() const {
  const auto& monitor = controller_.tunnelMonitor();
  // Without a monitor the count is 0, which keeps the fast ping rate.
  return monitor ? monitor->verifyCount() : 0;
}

// Ping ----------------------------------------------------------------------

void TunnelChecks::setPing(std::optional<int64_t> ms) {
  if (pingMs_ == ms) return;
  pingMs_ = ms;
  Q_EMIT pingChanged();
}

void TunnelChecks::_startPingTimer() {
  pingTimer_.reset();
  // A new series number, so measurements from an earlier start or stop are ignored when they
  // arrive.
  const uint64_t series = ++pingSeries_;
  pingVerified_ = false;
  firstPingDiscarded_ = false;
  lastPingOk_.reset();
  pingFailSince_.reset();
  debugLog("VERIFY", "start");
  spawn(_measurePing(series), "PING measure");
  QPointer<TunnelChecks> self(this);
  // Fast pings continue until the monitor has verified more than once. That tick replaces this
  // timer with the slow one, so the switch happens once per start.
  pingTimer_ = Scheduler::current().periodic(kPingFast, [self, series] {
    if (!self) return;
    spawn(self->_measurePing(series), "PING measure");
    if (self->verifyCount() <= 1) return;
    self->debugLog("VERIFY", "confirmed elapsedSinceConnectMs=" +
                                 std::to_string(millisSince(self->controller_.connectedAt())));
    self->pingTimer_ = Scheduler::current().periodic(kPingSlow, [self, series] {
      if (self) spawn(self->_measurePing(series), "PING measure");
    });
  });
}

void TunnelChecks::_stopPingTimer() {
  pingTimer_.reset();
  // Bumped so that measurements still in flight are dropped instead of setting a value after the
  // clear.
  ++pingSeries_;
  setPing(std::nullopt);
}

QCoro::Task<void> TunnelChecks::_measurePing(uint64_t series) {
  auto owner = controller_.shared_from_this();
  int64_t ms = -1;
  try {
    V2ray v2ray;
    auto measuring = v2ray.getConnectedServerDelay();
    ms = co_await std::move(measuring);
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Ping measurement failed: ") + error.what());
  }
  // A reply for a ping that was stopped or restarted meanwhile says nothing
  // about the present one.
  if (!controller_.mounted() || series != pingSeries_) co_return;
  _applyPingMeasurement(ms);
}

void TunnelChecks::_applyPingMeasurement(int64_t ms) {
  const bool ok = ms >= 0;
  // lastPingOk_ starts unset, so the first measurement after a start logs no transition.
  if (lastPingOk_ == true && !ok) {
    pingFailSince_ = Scheduler::current().now();
    debugLog("PING", "transition ok->fail");
  }
  if (lastPingOk_ == false && ok)
    debugLog("PING", "transition fail->ok afterMs=" + std::to_string(millisSince(pingFailSince_)));
  lastPingOk_ = ok;
  // Delays of 9 ms or less, and failures (-1), never show as the ping. The first real delay after
  // a start is discarded too: readings of 40 then 35 show 35.
  const bool counts = ms > 9;
  if (counts && !firstPingDiscarded_) {
    firstPingDiscarded_ = true;
    return;
  }
  if (counts) {
    pingVerified_ = true;
    setPing(ms);
    return;
  }
  // Until a real delay has been shown, a failure shows -1 and a quick reply clears the value.
  // After that, the last real delay stays.
  if (!pingVerified_) setPing(ok ? std::nullopt : std::optional<int64_t>(-1));
}

QVariant TunnelChecks::pingValue() const {
  return pingMs_ ? QVariant(static_cast<int>(*pingMs_)) : QVariant();
}

// Tunnel-ready check ----------------------------------------------------------

QCoro::Task<bool> TunnelChecks::_winTunnelCarriesTraffic() {
  auto race = std::make_shared<FirstOpen>();
  race->pending = inside_.addresses.size();
  // With no addresses the tunnel counts as not ready; the caller then waits and retries until its
  // deadline.
  if (race->pending == 0) co_return false;
  for (const std::string& address : inside_.addresses)
    spawn(tryOpen(address, inside_.port, inside_.timeout, race), "tunnel traffic test");
  FirstOpen::Awaiter settled{race};
  // Resumes at the first open, or after every attempt has failed. The losing attempts keep running
  // and only decrement the shared count.
  co_await settled;
  co_return race->opened;
}

QCoro::Task<void> TunnelChecks::_winAwaitTunnelReadyThenProbe() {
  if (!controller_.mounted()) co_return;
  auto owner = controller_.shared_from_this();
  Scheduler& scheduler = Scheduler::current();
  awaitingTunnelReady_ = true;
  setProbeResults(std::nullopt);
  const TimePoint deadline = scheduler.now() + kReadyWait;
  bool ready = false;
  // The loop stops when awaitingTunnelReady_ is cleared, the tunnel drops or kReadyWait has
  // passed. Each failed round waits kReadyRetry.
  while (controller_.mounted() && awaitingTunnelReady_ && controller_.connected() &&
         scheduler.now() < deadline) {
    if (co_await _winTunnelCarriesTraffic()) {
      ready = true;
      break;
    }
    co_await scheduler.sleep(kReadyRetry);
  }
  if (!controller_.mounted()) co_return;
  awaitingTunnelReady_ = false;
  consoleLine(std::string("[MAIN] win tunnel ready=") + (ready ? "true" : "false") +
              " → availability probe");
  // The probe runs whether or not the tunnel proved ready, as long as it is still connected, and
  // skips the cache.
  if (controller_.connected()) spawn(_runAvailabilityProbe(std::nullopt, true), "PROBE run");
}

// Availability probe runs -------------------------------------------------------

void TunnelChecks::showRefreshedResults(std::vector<ProbeResult> results) {
  if (controller_.mounted()) setProbeResults(std::move(results));
}

void TunnelChecks::setProbeResults(std::optional<std::vector<ProbeResult>> results) {
  probeResults_ = std::move(results);
  Q_EMIT probeResultsChanged();
}

QCoro::Task<void> TunnelChecks::_runAvailabilityProbe(std::optional<Millis> delay, bool force) {
  auto owner = controller_.shared_from_this();
  // Each run takes a new generation, so only the latest run's results land; older runs stop at
  // their next check.
  const uint64_t generation = ++probeGeneration_;
  const auto superseded = [this, generation] {
    return !controller_.mounted() || generation != probeGeneration_;
  };
  if (delay) {
    // A delayed run clears the shown results at once, before the wait.
    if (controller_.mounted()) setProbeResults(std::nullopt);
    co_await Scheduler::current().sleep(*delay);
    if (superseded()) co_return;
  }
  AvailabilityCache cache(Preferences::instance(), probeTargets_);
  if (!force) {
    const auto entry = cache.read();
    if (superseded()) co_return;
    // A fresh cached entry is shown without probing; a forced run never reads the cache.
    if (entry && entry->isFresh()) {
      setProbeResults(entry->results);
      co_return;
    }
  }
  if (controller_.mounted()) setProbeResults(std::nullopt);
  QPointer<TunnelChecks> self(this);
  // Partial results go through a QPointer because the probe may report after this object is gone.
  ServiceProbe::Progress progress = [self, generation](const std::vector<ProbeResult>& partial) {
    if (self && self->controller_.mounted() && generation == self->probeGeneration_)
      self->setProbeResults(partial);
  };
  auto probing = serviceProbe_.probeAll(std::move(progress));
  const std::vector<ProbeResult> results = co_await std::move(probing);
  if (superseded()) co_return;
  setProbeResults(results);
  cache.writeOrPrint(results);
}

QVariant TunnelChecks::probeResultsValue() const {
  if (!probeResults_) return QVariant();
  QVariantList list;
  for (const ProbeResult& result : *probeResults_) {
    QVariantMap item;
    item["id"] = QString::fromStdString(result.target.id);
    item["name"] = QString::fromStdString(result.target.name);
    item["status"] = result.status == ProbeStatus::ok ? "ok" : "unreachable";
    item["latencyMs"] =
        result.latencyMs ? QVariant(static_cast<qlonglong>(*result.latencyMs)) : QVariant();
    list.push_back(item);
  }
  return list;
}

QString TunnelChecks::probeSummary() const {
  switch (summarize(probeResults_)) {
    case AvailabilitySummary::loading: return "loading";
    case AvailabilitySummary::allOk: return "allOk";
    case AvailabilitySummary::partial: return "partial";
    case AvailabilitySummary::none: return "none";
  }
  return "loading";
}

}  // namespace qel
