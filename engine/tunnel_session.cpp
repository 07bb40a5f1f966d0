#include "engine/tunnel_session.h"

#include <algorithm>
#include <system_error>

#include "engine/dns_leak_lock.h"
#include "engine/network_control.h"
#include "engine/os/elevation.h"
#include "engine/os/links.h"
#include "engine/os/processes.h"
#include "engine/os/routes.h"
#include "engine/runtime_locator.h"
#include "engine/state_dir.h"
#include "engine/stop_wait.h"
#include "engine/xray_config.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTunnelMtu = 1500;
constexpr std::chrono::seconds kAdapterWait{5};
constexpr int kFastPasses = 40;
constexpr std::chrono::milliseconds kFastPass{25};
constexpr std::chrono::milliseconds kSlowPass{100};
// Pauses between tries of a DNS-leak lock that did not take: doubled after
// each, up to the last.
constexpr std::chrono::seconds kFirstLockPause{1};
constexpr std::chrono::seconds kLastLockPause{60};
// Longer than a teardown takes: the runtime's stop (its grace and the wait
// after the kill) and the release of the DNS-leak lock, each of whose bus
// calls has its own bound.
constexpr std::chrono::seconds kTeardownWait{10};

constexpr SessionError kNoAdmin{
    "no_admin",
    "Windows tunnel requires administrator privileges so WinTUN can install its virtual adapter."};
constexpr SessionError kMissingRuntime{
    "missing_runtime", "Could not locate qel-xray.exe next to the application. Reinstall the app."};
constexpr SessionError kBadConfig{"bad_config",
                                  "Config is not valid Xray JSON or has no usable outbound."};
constexpr SessionError kNoStateDir{"no_state_dir",
                                   "Could not create %LOCALAPPDATA%\\QEL\\tunnel state dir."};
constexpr SessionError kAlreadyRunning{"already_running",
                                       "stopV2Ray must be called before another startV2Ray."};
constexpr SessionError kLibxrayFailed{"libxray_failed", "qel-xray.exe failed to start"};
constexpr SessionError kWintunFailed{"wintun_failed", "libXray did not bring up the QEL adapter."};
constexpr SessionError kNoTraffic{"no_traffic", "Tunnel came up but no traffic flows through it."};
constexpr SessionError kAborted{"aborted", "tunnel stopped during connect"};

}  // namespace

TunnelSession::TunnelSession(std::shared_ptr<LogBuffer> log, PingState& ping,
                             const WorkerLifetime& lifetime, PostTask post_task,
                             PostStatus post_status)
    : log_(std::move(log)),
      ping_(ping),
      lifetime_(lifetime),
      post_task_(std::move(post_task)),
      post_status_(std::move(post_status)) {}

void TunnelSession::Start(std::string config, std::string remark, Reply reply) {
  StartRequest start{std::move(config), std::move(remark), reply, ++starts_begun_, starts_.get_token()};
  try {
    lifetime_.StartWorker([this, start = std::move(start)] { ConnectWorker(start); });
  } catch (const std::system_error&) {
    reply->Error(kLibxrayFailed.code, kLibxrayFailed.message);
  }
}

void TunnelSession::Stop(Reply reply) {
  starts_.request_stop();
  starts_ = std::stop_source();
  const uint64_t through = starts_begun_;
  try {
    lifetime_.StartWorker([this, reply, through] { StopWorker(reply, through); });
  } catch (const std::system_error&) {
    // No worker: the stop is done here, as a worker would do it.
    StopWorker(reply, through);
  }
}

void TunnelSession::BeginShutdown() {
  starts_.request_stop();
  std::lock_guard<std::mutex> lock(state_lock_);
  // A release under way now, or one that begins before the teardown's
  // (the sweep's, say), then serves the teardown too: the engine's end
  // waits for the bus once, not twice.
  shutdown_serving_ = ServingTurn();
}

std::string TunnelSession::State() {
  std::lock_guard<std::mutex> lock(state_lock_);
  return state_;
}

std::string TunnelSession::EgressInterface() {
  std::lock_guard<std::mutex> lock(state_lock_);
  return egress_interface_;
}

void TunnelSession::Shutdown() {
  monitor_.Stop();
  std::unique_lock<std::mutex> lock(state_lock_);
  Teardown(lock, shutdown_serving_);
}

void TunnelSession::ConnectWorker(const StartRequest& start) {
  const Reply& reply = start.reply;
  const std::stop_token& stopped = start.stopped;
  if (!os::IsElevated()) return AnswerError(reply, kNoAdmin);
  const auto runtime = LocateXrayExecutable();
  if (!runtime) return AnswerError(reply, kMissingRuntime);
  RewriteResult rewrite = RewriteConfig(start.config, kTunnelAdapterName, kTunnelMtu);
  if (!rewrite.ok) return AnswerError(reply, kBadConfig);
  const std::string egress = ResolveEgressInterface(rewrite.upstream_host, {.stop = stopped});
  if (lifetime_.IsShuttingDown()) return;
  if (stopped.stop_requested()) return EndStopped(0, reply, "before the runtime started");
  if (egress.empty()) {
    Log("WARN: egress interface unresolved — xray may loop into TUN");
  } else if (auto bound = TryBindOutbounds(rewrite.config, egress)) {
    rewrite.config = std::move(*bound);
    Log("bound xray outbounds + DNS to egress interface '" + egress + "'");
  } else {
    Log("WARN: could not bind xray outbounds to egress interface '" + egress + "' — xray may loop into TUN");
  }
  const os::OpenedFolder state_dir = StateDir(log_.get());
  if (!state_dir.folder.ok()) return AnswerError(reply, kNoStateDir, state_dir.fault);
  LaunchSpec spec;
  spec.config = rewrite.config;
  spec.dat_dir = runtime->parent_path().string();
  spec.bind_interface = egress;
  if (lifetime_.IsShuttingDown()) return;

  uint64_t session;
  {
    std::unique_lock<std::mutex> lock(state_lock_);
    torn_down_.wait_for(lock, kTeardownWait, [this] { return teardowns_ == 0; });
    // Checked under the lock: a stop's teardown may have run already.
    if (stopped.stop_requested()) {
      if (lifetime_.IsShuttingDown()) return;
      return EndStopped(0, reply, "before the runtime started");
    }
    if (state_ != kStateDisconnected) {
      return AnswerError(reply, kAlreadyRunning);
    }
    state_ = kStateConnecting;
    session = ++session_;
    session_start_ = start.number;
    monitor_.SetState(kStateConnecting);
    egress_interface_ = egress;
    Log("startV2Ray remark=" + start.remark + " upstream=" + rewrite.upstream_host + ":" +
        std::to_string(rewrite.upstream_port));
    runner_ = std::make_unique<XrayRunner>(*runtime, state_dir.folder.path(), log_.get(),
                                           [this, session] { OnRuntimeExit(session); });
    // A runtime folder that is not UTF-8 cannot go into "config.json"
    // either: the start fails here and the session is left disconnected.
    if (!runner_->Start(spec)) {
      Log("libxray failed to spawn");
      Teardown(lock);
      return AnswerError(reply, kLibxrayFailed);
    }
  }
  // While the runtime starts: the lock after the probe then need not wait
  // for the disk. Every teardown releases it, as it would the lock.
  ChangeDnsLeakLock(DnsChange::kPrepare, [this, session] { return session_ == session; });

  const Adapter adapter = WaitForAdapter(session, stopped);
  if (lifetime_.IsShuttingDown()) return;
  if (adapter.outcome == AdapterWait::kStopped) return EndStopped(session, reply, "during the adapter wait");
  if (adapter.outcome == AdapterWait::kTimedOut) {
    Log("QEL adapter did not appear within 5s");
    return FailAndTeardown(session, reply, kWintunFailed);
  }
  const bool carries_traffic = ConnectivityProbe(log_.get(), stopped);
  if (lifetime_.IsShuttingDown()) return;
  if (stopped.stop_requested()) return EndStopped(session, reply, "during the connectivity probe");
  if (!carries_traffic) {
    Log("connectivity probe failed — no traffic through tunnel");
    return FailAndTeardown(session, reply, kNoTraffic);
  }
  {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (state_ != kStateConnecting || session_ != session || stopped.stop_requested()) {
      if (lifetime_.IsShuttingDown()) return;
      Log("startV2Ray stopped during connect");
      // A stop whose teardown is still to come: nothing may run by the reply.
      if (session_ == session) Teardown(lock);
      return AnswerError(reply, kAborted);
    }
    // Its exit while connecting is this worker's to answer.
    if (!runner_->IsRunning()) {
      Log("qel-xray.exe ended before the tunnel was up");
      Teardown(lock);
      return AnswerError(reply, kLibxrayFailed);
    }
    state_ = kStateConnected;
    monitor_.SetState(kStateConnected);
    monitor_.Start(adapter.luid, [post = post_status_](const std::string& duration, uint64_t up,
                                                       uint64_t down, uint64_t up_total,
                                                       uint64_t down_total, const std::string& state) {
      post(duration, static_cast<int64_t>(up), static_cast<int64_t>(down),
           static_cast<int64_t>(up_total), static_cast<int64_t>(down_total), state);
    });
    Log("tunnel up");
  }
  // Only while the session is still up: the lock belongs to this session
  // and no other, and a teardown that began meanwhile releases after it.
  const auto locked = ChangeDnsLeakLock(DnsChange::kLock, [this, session] { return Connected(session); });
  Answer(reply);
  if (locked == DnsOutcome::kNotTaken) RetryDnsLeakLock(session, stopped);
}

bool TunnelSession::Connected(uint64_t session) const { return session_ == session && state_ == kStateConnected; }

void TunnelSession::RetryDnsLeakLock(uint64_t session, const std::stop_token& stopped) {
  const auto connected = [this, session] { return Connected(session); };
  auto pause = kFirstLockPause;
  for (int attempt = 2;; ++attempt) {
    Log("dns-leak: trying the lock again in " + std::to_string(pause.count()) + " s");
    {
      std::unique_lock<std::mutex> lock(state_lock_);
      // Woken early by the session's end, a stop or the engine's end.
      if (session_ended_.wait_for(lock, stopped, pause, [&] { return !connected(); }) ||
          stopped.stop_requested())
        return;
    }
    if (lifetime_.IsShuttingDown()) return;
    switch (ChangeDnsLeakLock(DnsChange::kLock, connected)) {
      case DnsOutcome::kDone:
        return Log("dns-leak: the lock took at try " + std::to_string(attempt));
      case DnsOutcome::kNotDue:
        return;
      case DnsOutcome::kNotTaken:
        pause = std::min(pause * 2, kLastLockPause);
    }
  }
}

TunnelSession::Adapter TunnelSession::WaitForAdapter(uint64_t session, const std::stop_token& stopped) {
  // Made before the first look, so that no announcement falls between.
  os::LinkAnnouncements announcements;
  const StopFd stop(stopped);
  const auto start = Clock::now();
  const auto deadline = start + kAdapterWait;
  uint64_t adapter = 0;
  // The timed passes look every 25 ms, later every 100 ms, whatever the
  // links do; each announcement of a link brings one more look at once, so
  // the wait ends as the adapter appears.
  int timed_passes = 0;
  auto next_pass = start;
  while (Clock::now() < deadline) {
    if (lifetime_.IsShuttingDown() || stopped.stop_requested()) return {AdapterWait::kStopped};
    {
      std::lock_guard<std::mutex> lock(state_lock_);
      // Torn down by a stop that came meanwhile.
      if (session_ != session) return {AdapterWait::kStopped};
      if (!runner_ || !runner_->IsRunning()) break;
    }
    adapter = FindAdapterLuid(kTunnelAdapterName);
    if (adapter != 0) break;
    const auto now = Clock::now();
    if (now >= next_pass) next_pass = now + (timed_passes++ < kFastPasses ? kFastPass : kSlowPass);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_pass - now);
    if (announcements.Wait(left, stop.get()) == os::LinkAnnouncements::Wake::kCancelled ||
        stopped.stop_requested()) {
      return {AdapterWait::kStopped};
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  Log(std::string("adapter wait: ") + (adapter != 0 ? "up" : "TIMED OUT") + " in " +
      std::to_string(elapsed.count()) + "ms");
  return {adapter != 0 ? AdapterWait::kUp : AdapterWait::kTimedOut, adapter};
}

void TunnelSession::EndStopped(uint64_t session, const Reply& reply, const char* step) {
  Log(std::string("startV2Ray stopped ") + step);
  if (session != 0) {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (session_ == session) Teardown(lock);
  }
  AnswerError(reply, kAborted);
}

void TunnelSession::OnRuntimeExit(uint64_t session) {
  // On the runtime's reader thread, which the teardown joins: the teardown
  // runs on a worker of its own.
  try {
    lifetime_.StartWorker([this, session] { RuntimeExitWorker(session); });
  } catch (const std::system_error&) {
    Log("WARN: no worker for the runtime's exit — tunnel left as it is");
  }
}

void TunnelSession::RuntimeExitWorker(uint64_t session) {
  {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (!Connected(session)) return;
    Log("qel-xray.exe ended while connected — tunnel down");
    Teardown(lock);
  }
  post_status_("00:00:00", 0, 0, 0, 0, kStateDisconnected);
}

void TunnelSession::StopWorker(const Reply& reply, uint64_t through) {
  {
    std::unique_lock<std::mutex> lock(state_lock_);
    // A start begun after this stop is not this stop's to end.
    if (session_start_ <= through) Teardown(lock);
  }
  post_status_("00:00:00", 0, 0, 0, 0, kStateDisconnected);
  Log("stopV2Ray");
  Answer(reply);
}

void TunnelSession::OrphanSweep() {
  const auto idle = [this] { return state_ == kStateDisconnected && !runner_; };
  int killed = 0;
  int routes = 0;
  uint64_t serving = 0;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (!idle()) {
      Log("initializeV2Ray (tunnel active, sweep skipped)");
      return;
    }
    // Only the runtime this engine would start: other programs that happen
    // to share its name are none of its business.
    const auto runtime = LocateXrayExecutable();
    killed = runtime ? os::KillProcessesOf(*runtime) : 0;
    routes = os::DeleteRoutesOfInterface(static_cast<uint32_t>(FindAdapterLuid(kTunnelAdapterName)));
    serving = ServingTurn();
  }
  Log("initializeV2Ray (orphan sweep: killed " + std::to_string(killed) + " stray, purged " +
      std::to_string(routes) + " route(s))");
  // A start that began meanwhile keeps what it has prepared.
  const auto release = [this, idle, serving] {
    ChangeDnsLeakLock(DnsChange::kRelease, [&] { return idle() && ReleaseDue(serving); });
  };
  try {
    // Once shutting down the engine's own teardown releases.
    lifetime_.StartWorker(release);
  } catch (const std::system_error&) {
    release();
  }
}

void TunnelSession::FailAndTeardown(uint64_t session, const Reply& reply, const SessionError& error) {
  {
    std::unique_lock<std::mutex> lock(state_lock_);
    if (session_ == session) Teardown(lock);
  }
  AnswerError(reply, error);
}

void TunnelSession::Teardown(std::unique_lock<std::mutex>& held) { Teardown(held, ServingTurn()); }

void TunnelSession::Teardown(std::unique_lock<std::mutex>& held, uint64_t serving) {
  ++teardowns_;
  monitor_.SetState(kStateDisconnected);
  monitor_.Stop();
  if (runner_) {
    runner_->Stop();
    runner_.reset();
  }
  // The session ends here for every worker that looks meanwhile: none of
  // them touches it any more, and a lock still to come is not set. The
  // state stays what it was until the teardown is done, so no start
  // begins before it.
  ++session_;
  session_start_ = 0;
  session_ended_.notify_all();
  held.unlock();
  ChangeDnsLeakLock(DnsChange::kRelease, [this, serving] { return ReleaseDue(serving); });
  held.lock();
  --teardowns_;
  torn_down_.notify_all();
  // Another teardown that ran meanwhile has finished it, and a start may
  // have begun after that: its session is not this teardown's to touch.
  if (session_start_ != 0) return;
  ping_.Reset();
  egress_interface_.clear();
  state_ = kStateDisconnected;
}

uint64_t TunnelSession::ServingTurn() const { return releasing_ ? release_turn_ : dns_turn_ + 1; }

bool TunnelSession::ReleaseDue(uint64_t serving) const {
  return release_turn_ < serving || release_turn_ != dns_turn_;
}

TunnelSession::DnsOutcome TunnelSession::ChangeDnsLeakLock(DnsChange change, const std::function<bool()>& due) {
  std::lock_guard<std::mutex> dns(dns_lock_);
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (!due()) return DnsOutcome::kNotDue;
    ++dns_turn_;
    if (change == DnsChange::kRelease) {
      release_turn_ = dns_turn_;
      releasing_ = true;
    }
  }
  switch (change) {
    case DnsChange::kPrepare:
      PrepareDnsLeakLock(log_.get());
      break;
    case DnsChange::kLock:
      if (!SetDnsLeakLock(true, log_.get())) return DnsOutcome::kNotTaken;
      break;
    case DnsChange::kRelease: {
      SetDnsLeakLock(false, log_.get());
      std::lock_guard<std::mutex> lock(state_lock_);
      releasing_ = false;
      break;
    }
  }
  return DnsOutcome::kDone;
}

void TunnelSession::Answer(const Reply& reply) {
  post_task_([reply] { reply->Success(); });
}

void TunnelSession::AnswerError(const Reply& reply, const SessionError& error, const std::string& cause) {
  std::string message = cause.empty() ? error.message : std::string(error.message) + " (" + cause + ")";
  post_task_([reply, code = error.code, message = std::move(message)] { reply->Error(code, message); });
}

void TunnelSession::Log(const std::string& message) { log_->Add("plugin", message); }

}  // namespace tarn
