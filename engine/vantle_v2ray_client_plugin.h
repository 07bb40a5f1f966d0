// The tunnel engine's front: the plug-in object, its method channel
// "vantle_v2ray_client", the status event channel and the hand-off of work
// results from worker threads to the platform thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/delay_probe.h"
#include "engine/log_buffer.h"
#include "engine/tunnel_session.h"
#include "engine/worker_guard.h"
#include "uiengine/channels.h"
#include "uiengine/plugin_registrar.h"

namespace tarn {

// Wake-up messages posted to the root window (not registered with the system).
constexpr uint32_t kStatusReadyMessage = 0xCF50;
constexpr uint32_t kTasksReadyMessage = 0xCF51;

constexpr char kMethodChannelName[] = "vantle_v2ray_client";
constexpr char kStatusChannelName[] = "vantle_v2ray_client/status";

class VantleV2rayClientPlugin : public uie::Plugin {
 public:
  using Result = std::unique_ptr<uie::MethodResult>;

  static void RegisterWithRegistrar(uie::PluginRegistrar& registrar);

  explicit VantleV2rayClientPlugin(uie::PluginRegistrar& registrar);
  ~VantleV2rayClientPlugin() override;

  void HandleMethodCall(const uie::MethodCall& call, Result result);

  // Any thread: queue a closure for the platform thread.
  void PostTask(std::function<void()> task);
  // Platform thread: run every task queued so far, oldest first.
  void DrainTasks();
  // Any thread: replace the pending status list with a new one.
  void PostStatus(const std::string& duration, int64_t upload, int64_t download,
                  int64_t upload_total, int64_t download_total, const std::string& state);
  // Platform thread: send the pending status list to the listener, if any.
  void DeliverPendingStatus();
  std::optional<intptr_t> TopLevelWindowProcDelegate(UieWindowHandle window, uint32_t message,
                                                     uintptr_t wparam, intptr_t lparam);

  const std::shared_ptr<LogBuffer>& log() const { return log_; }
  const WorkerLifetime& lifetime() const { return lifetime_; }
  UieWindowHandle root_window() const { return root_window_; }

 private:
  using Handler = void (VantleV2rayClientPlugin::*)(const uie::MethodCall&, Result);
  struct MethodRow {
    const char* name;
    Handler handler;
  };
  static const std::vector<MethodRow>& MethodTable();

  void HandleInitialize(const uie::MethodCall& call, Result result);
  void HandleStart(const uie::MethodCall& call, Result result);
  void HandleStop(const uie::MethodCall& call, Result result);
  void HandleGetConnectionState(const uie::MethodCall& call, Result result);
  void HandleRequestPermission(const uie::MethodCall& call, Result result);
  void HandleGetCoreVersion(const uie::MethodCall& call, Result result);
  void HandleGetServerDelay(const uie::MethodCall& call, Result result);
  void HandleGetLogs(const uie::MethodCall& call, Result result);
  void HandleClearLogs(const uie::MethodCall& call, Result result);
  void HandleCheckOutsideTunnel(const uie::MethodCall& call, Result result);
  void HandleGetCrashDumps(const uie::MethodCall& call, Result result);
  void HandleDeleteCrashDumps(const uie::MethodCall& call, Result result);
  void HandleIsAdapterPresent(const uie::MethodCall& call, Result result);
  void HandleRemoveProfile(const uie::MethodCall& call, Result result);

  // Worker lifetime: shared with the workers, see WorkerLifetime.
  WorkerLifetime lifetime_;
  std::shared_ptr<LogBuffer> log_ = std::make_shared<LogBuffer>();

  // The delay measurement and the tunnel session.
  PingState ping_;
  TunnelSession session_;

  std::mutex sink_lock_;
  std::unique_ptr<uie::EventSink> event_sink_;

  uie::PluginRegistrar& registrar_;
  UieWindowHandle root_window_ = 0;
  int delegate_id_ = -1;

  std::mutex status_lock_;
  uie::EncodableValue pending_status_;
  bool status_pending_ = false;

  std::mutex task_lock_;
  std::vector<std::function<void()>> task_queue_;
};

}  // namespace tarn
