// The tunnel session: brings a tunnel up from one node's Xray config on a
// connect worker, takes it down on a stop worker, and cleans up after an
// earlier process. Workers answer through the platform-thread task queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
                const std::atomic<bool>& abort, PostTask post_task, PostStatus post_status);

  // Platform thread. The reply comes later, from the worker.
  void Start(std::string config, std::string remark, Reply reply);
  void Stop(Reply reply);
  // Platform thread, synchronous: ends stray runtimes, routes of a left-over
  // adapter and the DNS-leak lock while no tunnel is managed.
  void OrphanSweep();

  std::string State();
  std::string EgressInterface();

  // Engine shutdown, once no worker runs any more.
  void Shutdown();

 private:
  void ConnectWorker(const std::string& config, const std::string& remark, const Reply& reply);
  void StopWorker(const Reply& reply);
  // Waits for the adapter of session `session`; 0 when it did not come.
  uint64_t WaitForAdapter(uint64_t session);
  // Only while the session is still `session`: a later one is left alone.
  void FailAndTeardown(uint64_t session, const Reply& reply, const SessionError& error);
  void Teardown();  // state lock held
  void Answer(const Reply& reply);
  void AnswerError(const Reply& reply, const SessionError& error);
  void Log(const std::string& message);

  std::shared_ptr<LogBuffer> log_;
  PingState& ping_;
  const WorkerLifetime& lifetime_;
  const std::atomic<bool>& abort_;
  PostTask post_task_;
  PostStatus post_status_;
  TrafficMonitor monitor_;

  std::mutex state_lock_;
  std::string state_ = kStateDisconnected;
  std::unique_ptr<XrayRunner> runner_;
  std::string egress_interface_;
  // Raised by every start and every teardown: a worker whose session number
  // is no longer current must not touch the session.
  uint64_t session_ = 0;
};

}  // namespace tarn
