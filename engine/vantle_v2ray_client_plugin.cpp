/*
 * Connects the tunnel engine to the UI engine: a method channel dispatches named calls through a
 * static table to handler methods, and an event channel streams status lists to one listener.
 * Worker threads do not touch the channels; they hand closures to PostTask and status to
 * PostStatus. Those queue under a mutex and post a wake-up message to the root window, and the
 * top-level window procedure delegate then runs DrainTasks or DeliverPendingStatus on the platform
 * thread. Each incoming method call also drains both first, so queued work still runs when no
 * wake-up could be posted.
 */
#include "engine/vantle_v2ray_client_plugin.h"

#include "engine/crash_dumps.h"
#include "engine/network_control.h"
#include "engine/os/elevation.h"
#include "engine/outside_tunnel_probe.h"

namespace tarn {

// The crash handler gets the plugin's log before ownership of the plugin passes to the registrar.
void VantleV2rayClientPlugin::RegisterWithRegistrar(uie::PluginRegistrar& registrar) {
  auto plugin = std::make_unique<VantleV2rayClientPlugin>(registrar);
  InstallCrashHandler(plugin->log().get());
  registrar.AddPlugin(std::move(plugin));
}

// session_ receives callbacks that route its tasks and status through PostTask and PostStatus;
// lifetime_, log_ and ping_ are declared before it, so they are already built when it uses them.
VantleV2rayClientPlugin::VantleV2rayClientPlugin(uie::PluginRegistrar& registrar)
    : session_(
          log_, ping_, lifetime_, [this](std::function<void()> task) { PostTask(std::move(task)); },
          [this](const std::string& duration, int64_t upload, int64_t download, int64_t upload_total,
                 int64_t download_total, const std::string& state) {
            PostStatus(duration, upload, download, upload_total, download_total, state);
          }),
      registrar_(registrar) {
  // The handler captures this, which is why the destructor clears it before the object goes away.
  uie::MethodChannel(registrar.messenger(), kMethodChannelName)
      .SetMethodCallHandler([this](const uie::MethodCall& call, Result result) {
        HandleMethodCall(call, std::move(result));
      });

  uie::EventChannel(registrar.messenger(), kStatusChannelName)
      .SetStreamHandler(std::make_unique<uie::StreamHandlerFunctions>(
          [this](const uie::EncodableValue&, std::unique_ptr<uie::EventSink> sink) {
            // Listening replaces any earlier sink, so only the latest listener receives status
            // lists.
            std::lock_guard<std::mutex> lock(sink_lock_);
            event_sink_ = std::move(sink);
            return std::unique_ptr<uie::StreamHandlerError>();
          },
          [this](const uie::EncodableValue&) {
            std::lock_guard<std::mutex> lock(sink_lock_);
            event_sink_.reset();
            return std::unique_ptr<uie::StreamHandlerError>();
          }));

  // Taken once: where the view's window hangs now decides which window
  // the wake-ups go to.
  if (const UieWindowHandle view = registrar.ViewWindowHandle(); view != 0)
    root_window_ = UieGetRootAncestor(view);

  // The id is kept for the destructor to unregister; -1 means no delegate is registered.
  delegate_id_ = registrar.RegisterTopLevelWindowProcDelegate(
      [this](UieWindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return TopLevelWindowProcDelegate(window, message, wparam, lparam);
      });
}

VantleV2rayClientPlugin::~VantleV2rayClientPlugin() {
  // Starts in flight give up at their next step (a name lookup, the adapter
  // wait, the probe) without a reply, so the wait for them is short.
  lifetime_.ShutDownAndWait([this] { session_.BeginShutdown(); });
  // The delegate captures this, so it is removed before teardown continues; resetting the id to -1
  // keeps the step from running twice.
  if (delegate_id_ != -1) {
    registrar_.UnregisterTopLevelWindowProcDelegate(delegate_id_);
    delegate_id_ = -1;
  }
  session_.Shutdown();
  // The channels' handlers point at this object: nobody may reach it now.
  uie::MethodChannel(registrar_.messenger(), kMethodChannelName).SetMethodCallHandler(nullptr);
  uie::MethodChannel(registrar_.messenger(), kStatusChannelName).SetMethodCallHandler(nullptr);
}

// A function-local static built on first use; lookup is a linear scan by name, and both delay
// methods map to the same handler.
const std::vector<VantleV2rayClientPlugin::MethodRow>& VantleV2rayClientPlugin::MethodTable() {
  static const std::vector<MethodRow> table = {
      {"initializeV2Ray", &VantleV2rayClientPlugin::HandleInitialize},
      {"startV2Ray", &VantleV2rayClientPlugin::HandleStart},
      {"stopV2Ray", &VantleV2rayClientPlugin::HandleStop},
      {"getConnectionState", &VantleV2rayClientPlugin::HandleGetConnectionState},
      {"requestPermission", &VantleV2rayClientPlugin::HandleRequestPermission},
      {"getCoreVersion", &VantleV2rayClientPlugin::HandleGetCoreVersion},
      {"getServerDelay", &VantleV2rayClientPlugin::HandleGetServerDelay},
      {"getConnectedServerDelay", &VantleV2rayClientPlugin::HandleGetServerDelay},
      {"getLogs", &VantleV2rayClientPlugin::HandleGetLogs},
      {"clearLogs", &VantleV2rayClientPlugin::HandleClearLogs},
      {"checkOutsideTunnel", &VantleV2rayClientPlugin::HandleCheckOutsideTunnel},
      {"getCrashDumps", &VantleV2rayClientPlugin::HandleGetCrashDumps},
      {"deleteCrashDumps", &VantleV2rayClientPlugin::HandleDeleteCrashDumps},
      {"isAdapterPresent", &VantleV2rayClientPlugin::HandleIsAdapterPresent},
      {"removeProfile", &VantleV2rayClientPlugin::HandleRemoveProfile},
  };
  return table;
}

void VantleV2rayClientPlugin::HandleMethodCall(const uie::MethodCall& call, Result result) {
  // Queued tasks and a pending status are flushed first, so work posted while no wake-up reached
  // the window is not left waiting.
  DrainTasks();
  DeliverPendingStatus();
  for (const MethodRow& row : MethodTable()) {
    if (call.method == row.name) {
      (this->*row.handler)(call, std::move(result));
      return;
    }
  }
  // An unknown name answers NotImplemented; result is only moved into a handler when a row
  // matches.
  result->NotImplemented();
}

void VantleV2rayClientPlugin::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    task_queue_.push_back(std::move(task));
  }
  // Tasks run in the order posted. Without a root window found in the constructor, no wake-up is
  // posted and tasks wait for the next method call.
  if (root_window_ != 0) UiePostWindowMessage(root_window_, kTasksReadyMessage, 0, 0);
}

void VantleV2rayClientPlugin::DrainTasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(task_lock_);
    // Swapping under the lock and running outside it lets a task call PostTask without deadlock;
    // tasks posted meanwhile wait for the next drain.
    tasks.swap(task_queue_);
  }
  for (auto& task : tasks) task();
}

void VantleV2rayClientPlugin::PostStatus(const std::string& duration, int64_t upload,
                                         int64_t download, int64_t upload_total,
                                         int64_t download_total, const std::string& state) {
  uie::EncodableValue status(uie::EncodableList{duration, upload, download, upload_total,
                                                download_total, state});
  // Only the latest status is kept: a newer one overwrites an undelivered one, and a wake-up is
  // posted only when none is pending, so a burst of updates posts one message.
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(status_lock_);
    pending_status_ = std::move(status);
    if (!status_pending_) {
      status_pending_ = true;
      wake = true;
    }
  }
  if (wake && root_window_ != 0) UiePostWindowMessage(root_window_, kStatusReadyMessage, 0, 0);
}

void VantleV2rayClientPlugin::DeliverPendingStatus() {
  uie::EncodableValue status;
  {
    std::lock_guard<std::mutex> lock(status_lock_);
    if (!status_pending_) return;
    // Clearing the flag under the same lock lets the next PostStatus post a fresh wake-up.
    status = std::move(pending_status_);
    pending_status_ = uie::EncodableValue();
    status_pending_ = false;
  }
  // The sink is used under sink_lock_ so a concurrent cancel cannot reset it mid-call; without a
  // listener the status is dropped.
  std::lock_guard<std::mutex> lock(sink_lock_);
  if (event_sink_) event_sink_->Success(status);
}

std::optional<intptr_t> VantleV2rayClientPlugin::TopLevelWindowProcDelegate(UieWindowHandle,
                                                                            uint32_t message,
                                                                            uintptr_t, intptr_t) {
  // Returning 0 marks the two wake-up messages as handled; nullopt passes every other message on.
  if (message == kStatusReadyMessage) {
    DeliverPendingStatus();
    return 0;
  }
  if (message == kTasksReadyMessage) {
    DrainTasks();
    return 0;
  }
  return std::nullopt;
}

void VantleV2rayClientPlugin::HandleInitialize(const uie::MethodCall&, Result result) {
  session_.OrphanSweep();
  result->Success();
}

void VantleV2rayClientPlugin::HandleStart(const uie::MethodCall& call, Result result) {
  const auto* arguments = call.arguments.get_if<uie::EncodableMap>();
  // Returning the void Error call ends the handler, so a non-map argument never reaches the
  // session.
  if (!arguments) return result->Error("bad_args", "startV2Ray expects a map");
  std::string config;
  std::string remark;
  for (const auto& [key, value] : *arguments) {
    const auto* name = key.get_if<std::string>();
    const auto* text = value.get_if<std::string>();
    // Entries whose key or value is not text are skipped, as are keys other than config and
    // remark.
    if (!name || !text) continue;
    if (*name == "config") config = *text;
    if (*name == "remark") remark = *text;
  }
  // An empty config counts as missing; remark may stay empty.
  if (config.empty()) return result->Error("bad_args", "startV2Ray: missing 'config'");
  session_.Start(std::move(config), std::move(remark), std::move(result));
}

void VantleV2rayClientPlugin::HandleStop(const uie::MethodCall&, Result result) {
  session_.Stop(std::move(result));
}

void VantleV2rayClientPlugin::HandleGetConnectionState(const uie::MethodCall&, Result result) {
  result->Success(session_.State());
}

void VantleV2rayClientPlugin::HandleRequestPermission(const uie::MethodCall&, Result result) {
  const bool elevated = os::IsElevated();
  log_->Add("plugin", elevated ? "requestPermission -> true" : "requestPermission -> false");
  result->Success(elevated);
}

void VantleV2rayClientPlugin::HandleGetCoreVersion(const uie::MethodCall&, Result result) {
  result->Success("windows-bundled");
}

void VantleV2rayClientPlugin::HandleGetServerDelay(const uie::MethodCall& call, Result result) {
  if (session_.State() != kStateConnected) {
    ping_.Reset();
    return result->Success(int64_t{-1});
  }
  std::string url = kDefaultDelayUrl;
  // A url argument that is not text keeps kDefaultDelayUrl.
  if (const auto* value = call.arguments.Find("url")) {
    if (const auto* text = value->get_if<std::string>()) url = *text;
  }
  // The answer is the measurement before the one started now.
  const int64_t previous = ping_.last_delay_ms();
  ping_.StartMeasurement(url, log_);
  result->Success(previous);
}

void VantleV2rayClientPlugin::HandleGetLogs(const uie::MethodCall&, Result result) {
  uie::EncodableList lines;
  for (std::string& line : log_->Snapshot()) lines.emplace_back(std::move(line));
  result->Success(uie::EncodableValue(std::move(lines)));
}

void VantleV2rayClientPlugin::HandleClearLogs(const uie::MethodCall&, Result result) {
  log_->Clear();
  result->Success(true);
}

void VantleV2rayClientPlugin::HandleCheckOutsideTunnel(const uie::MethodCall& call, Result result) {
  std::string url;
  int32_t timeout_ms = kOutsideTunnelDefaultTimeoutMs;
  if (const auto* arguments = call.arguments.get_if<uie::EncodableMap>()) {
    for (const auto& [key, value] : *arguments) {
      const auto* name = key.get_if<std::string>();
      if (!name) continue;
      int64_t number;
      if (*name == "url" && value.get_if<std::string>()) url = *value.get_if<std::string>();
      // A non-integer timeoutMs keeps kOutsideTunnelDefaultTimeoutMs, and without a text url the
      // probe gets an empty one.
      if (*name == "timeoutMs" && value.ReadInteger(number)) timeout_ms = static_cast<int32_t>(number);
    }
  }
  result->Success(ReachableOutsideTunnel(url, session_.EgressInterface(), timeout_ms));
}

void VantleV2rayClientPlugin::HandleGetCrashDumps(const uie::MethodCall&, Result result) {
  uie::EncodableList paths;
  for (std::string& path : ListDumpPaths(log_.get())) paths.emplace_back(std::move(path));
  result->Success(uie::EncodableValue(std::move(paths)));
}

void VantleV2rayClientPlugin::HandleDeleteCrashDumps(const uie::MethodCall& call, Result result) {
  std::vector<std::string> paths;
  if (const auto* arguments = call.arguments.get_if<uie::EncodableMap>()) {
    for (const auto& [key, value] : *arguments) {
      const auto* name = key.get_if<std::string>();
      const auto* list = value.get_if<uie::EncodableList>();
      // Only the paths entry counts; non-text list elements are skipped, and with no usable entry
      // DeleteDumps receives an empty list.
      if (!name || *name != "paths" || !list) continue;
      for (const auto& element : *list)
        if (const auto* text = element.get_if<std::string>()) paths.push_back(*text);
    }
  }
  DeleteDumps(paths, log_.get());
  result->Success();
}

void VantleV2rayClientPlugin::HandleIsAdapterPresent(const uie::MethodCall&, Result result) {
  result->Success(FindAdapterLuid(kTunnelAdapterName) != 0);
}

void VantleV2rayClientPlugin::HandleRemoveProfile(const uie::MethodCall&, Result result) {
  result->Success();
}

}  // namespace tarn
