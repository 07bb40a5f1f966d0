// The tunnel session: brings a tunnel up from one node's Xray config on a
// connect worker, takes it down on a stop worker, and cleans up after an
// earlier process. Workers answer through the platform-thread task queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "engine/connectivity_probe.h"
#include "engine/delay_probe.h"
#include "engine/log_buffer.h"
#include "engine/traffic_monitor.h"
#include "engine/worker_guard.h"
#include "engine/xray_runner.h"
#include "uiengine/channels.h"

namespace tarn {

constexpr char kStateDisconnected[] = "DISCONNECTED";
constexpr char kStateConnecting[] = "CONNECTING";
constexpr char kStateConnected[] = "CONNECTED";

// The code and message of an error reply.
struct SessionError {
  const char* code;
  const char* message;
};

class TunnelSession {
 public:
  using Reply = std::shared_ptr<uie::MethodResult>;
  using PostTask = std::function<void(std::function<void()>)>;
  using PostStatus = std::function<void(const std::string&, int64_t, int64_t, int64_t, int64_t,
                                        const std::string&)>;

  TunnelSession(std::shared_ptr<LogBuffer> log, PingState& ping, const WorkerLifetime& lifetime,
                PostTask post_task, PostStatus post_status);

  // Platform thread. The reply comes later, from the worker.
  void Start(std::string config, std::string remark, Reply reply);
  // Ends every start begun before it ("aborted", nothing left running),
  // then tears the session down.
  void Stop(Reply reply);
  // Platform thread: ends stray runtimes and routes of a left-over adapter
  // while no tunnel is managed, and starts the release of a DNS-leak lock
  // left over on a worker, since it may wait for the bus.
  void OrphanSweep();

  std::string State();
  std::string EgressInterface();

  // Engine shutdown, before the wait for the workers: starts in flight
  // give up at their next step, without a reply, and the release that
  // serves the shutdown's teardown is noted.
  void BeginShutdown();
  // Engine shutdown, once no worker runs any more.
  void Shutdown();

 private:
  enum class AdapterWait { kUp, kTimedOut, kStopped };
  struct Adapter {
    AdapterWait outcome;
    uint64_t luid = 0;
  };

  struct StartRequest {
    std::string config;
    std::string remark;
    Reply reply;
    uint64_t number;          // starts are counted as they begin
    std::stop_token stopped;  // requested by the next stop
  };

  void ConnectWorker(const StartRequest& start);
  // Tears down a session made by one of the first `through` starts.
  void StopWorker(const Reply& reply, uint64_t through);
  // Waits for the adapter of session `session`.
  Adapter WaitForAdapter(uint64_t session, const std::stop_token& stopped);
  // Only while the session is still `session`: a later one is left alone.
  void FailAndTeardown(uint64_t session, const Reply& reply, const SessionError& error);
  // A start that a stop overtook: whatever it brought up of session
  // `session` (0: nothing yet) goes, and it answers "aborted".
  void EndStopped(uint64_t session, const Reply& reply, const char* step);
  // The runtime of session `session` ended by itself.
  void OnRuntimeExit(uint64_t session);
  void RuntimeExitWorker(uint64_t session);
  // With the state lock `held`, given back held; let go meanwhile while the
  // DNS-leak lock is released, unless a release from turn `serving` on
  // does that (by default the one under way or the next).
  void Teardown(std::unique_lock<std::mutex>& held);
  void Teardown(std::unique_lock<std::mutex>& held, uint64_t serving);

  enum class DnsChange { kPrepare, kLock, kRelease };
  enum class DnsOutcome { kDone, kNotTaken, kNotDue };
  // Every change of the DNS-leak lock, bus calls and all, runs under the
  // DNS lock and never under the state lock, which the platform thread
  // takes: a stalled bus holds up the tunnel's workers, never the window.
  // `due` (asked under the state lock while the DNS lock is held) says
  // whether the change is still meant for the session.
  DnsOutcome ChangeDnsLeakLock(DnsChange change, const std::function<bool()>& due);
  // The first turn of the DNS lock whose release does the work of a release
  // asked now: the one under way, else the next (state lock held).
  uint64_t ServingTurn() const;
  // A release asked at turn `serving` is still to be made: no release from
  // that turn on is the last change of the lock (DNS lock and state lock
  // held). A release reads what is to be put back as it begins, so one
  // under way, or one that began later, with no change after it, has done
  // the work of every release asked meanwhile; a release that had ended
  // before, whatever it met, has not.
  bool ReleaseDue(uint64_t serving) const;
  // Session `session` is still the one that is up (state lock held).
  bool Connected(uint64_t session) const;
  // A lock the resolver did not take (late, restarting, refusing) is tried
  // again at growing pauses while session `session` stays connected.
  void RetryDnsLeakLock(uint64_t session, const std::stop_token& stopped);
  void Answer(const Reply& reply);
  // `cause`, when given, follows the message in brackets.
  void AnswerError(const Reply& reply, const SessionError& error, const std::string& cause = {});
  void Log(const std::string& message);

  std::shared_ptr<LogBuffer> log_;
  PingState& ping_;
  const WorkerLifetime& lifetime_;
  PostTask post_task_;
  PostStatus post_status_;
  TrafficMonitor monitor_;

  // Taken before the state lock, never while holding it.
  std::mutex dns_lock_;
  // Every change of the DNS-leak lock that is made takes the next turn,
  // under the DNS lock and the state lock; the turn of the last release
  // begun, and whether it is still under way (0, false: none).
  uint64_t dns_turn_ = 0;
  uint64_t release_turn_ = 0;
  bool releasing_ = false;
  // Platform thread: the serving turn noted as the engine's end began.
  uint64_t shutdown_serving_ = 0;
  std::mutex state_lock_;
  std::string state_ = kStateDisconnected;
  std::unique_ptr<XrayRunner> runner_;
  std::string egress_interface_;
  // Raised by every start and every teardown: a worker whose session number
  // is no longer current must not touch the session.
  uint64_t session_ = 0;
  // Told when a teardown raises the session number (with the state lock).
  std::condition_variable_any session_ended_;

  // The number of the start that made the current session; 0: none.
  uint64_t session_start_ = 0;
  // Teardowns under way, and their end: a start that meets one waits for
  // the "DISCONNECTED" it ends in rather than refusing.
  int teardowns_ = 0;
  std::condition_variable torn_down_;

  // Platform thread only. The starts begun since the last stop hold its
  // tokens; a stop requests it and begins a new one.
  std::stop_source starts_;
  uint64_t starts_begun_ = 0;
};

}  // namespace tarn
