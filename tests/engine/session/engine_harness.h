// The engine on a headless UI engine, driven from the application side of
// the messenger. There is no view and so no root window: results travel by
// the drain at the start of each method call, and a pending call is polled
// with "getConnectionState" as the application does.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/vantle_v2ray_client_plugin.h"
#include "support/event_loop/run_until.h"
#include "uiengine/app_channels.h"

namespace tarn::testing {

struct Reply {
  bool ok = false;
  uie::EncodableValue value;
  std::string code;
  std::string message;
};

class EngineHarness {
 public:
  EngineHarness() {
    qel::testing::EnsureApplication();
    engine_ = UieEngineCreate();
    auto& registrar = uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine_, "TarnlibCApi"));
    auto plugin = std::make_unique<VantleV2rayClientPlugin>(registrar);
    registrar.AddPlugin(std::move(plugin));
  }
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;
  ~EngineHarness() { Destroy(); }

  // Destroys the engine, and so the plug-in, now.
  bool destroyed() const { return engine_ == nullptr; }
  void Destroy() {
    if (!engine_) return;
    status_.reset();
    qel::testing::Settle();
    UieEngineDestroy(engine_);
    engine_ = nullptr;
  }

  // A method answered at once.
  uie::EncodableValue Call(const std::string& method, uie::EncodableValue arguments = {}) {
    return qel::testing::Await(Channel().invokeMethod(method, std::move(arguments)));
  }

  // A method answered later by a worker: started now, finished by Wait.
  class Pending {
   public:
    bool done() const { return state_->done; }
    const Reply& reply() const { return state_->reply; }

   private:
    friend class EngineHarness;
    struct State {
      bool done = false;
      Reply reply;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::optional<QCoro::Task<void>> task_;
  };

  std::unique_ptr<Pending> Begin(const std::string& method, uie::EncodableValue arguments = {}) {
    auto pending = std::make_unique<Pending>();
    pending->task_.emplace(Run(Channel(), method, std::move(arguments), pending->state_));
    return pending;
  }

  // Polls until the reply is in; false when it did not come in time.
  bool Wait(Pending& pending, std::chrono::milliseconds limit = qel::testing::kHangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pending.done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (!qel::testing::RunUntil([&] { return pending.done(); }, 20)) Call("getConnectionState");
    }
    return true;
  }

  Reply CallAndWait(const std::string& method, uie::EncodableValue arguments = {}) {
    auto pending = Begin(method, std::move(arguments));
    if (!Wait(*pending)) return Reply{false, {}, "no reply", ""};
    return pending->reply();
  }

  // Status events from now on, oldest first.
  void ListenStatus() {
    status_ = uie::AppEventChannel(Messenger(), kStatusChannelName)
                  .listen([this](const uie::EncodableValue& event) {
                    if (const auto* list = event.get_if<uie::EncodableList>()) events_.push_back(*list);
                  });
    qel::testing::Settle();
  }
  const std::vector<uie::EncodableList>& events() const { return events_; }
  // Polls (which delivers pending status) until `count` events are in.
  bool WaitForEvents(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (events_.size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Call("getConnectionState");
      qel::testing::RunUntil([] { return false; }, 20);
    }
    return true;
  }

  std::vector<std::string> Logs() {
    std::vector<std::string> lines;
    const uie::EncodableValue logs = Call("getLogs");
    for (const auto& line : std::get<uie::EncodableList>(logs)) {
      lines.push_back(std::get<std::string>(line));
    }
    return lines;
  }
  // The first log line that holds `text`, or "".
  std::string LogLine(const std::string& text) {
    for (const auto& line : Logs()) {
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }
  // Polls the log until a line holds `text`; false when none came in time.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds limit = qel::testing::kHangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (LogLine(text).empty()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      qel::testing::RunUntil([] { return false; }, 10);
    }
    return true;
  }

 private:
  static QCoro::Task<void> Run(uie::AppMethodChannel channel, std::string method,
                               uie::EncodableValue arguments,
                               std::shared_ptr<Pending::State> state) {
    try {
      state->reply.value = co_await channel.invokeMethod(method, std::move(arguments));
      state->reply.ok = true;
    } catch (const uie::PlatformException& error) {
      state->reply.code = error.code;
      state->reply.message = error.message;
    } catch (const std::exception& error) {
      state->reply.code = "exception";
      state->reply.message = error.what();
    }
    state->done = true;
  }

  uie::BinaryMessenger Messenger() const { return uie::BinaryMessenger(UieEngineGetAppMessenger(engine_)); }
  uie::AppMethodChannel Channel() const { return uie::AppMethodChannel(Messenger(), kMethodChannelName); }

  UieEngineRef engine_ = nullptr;
  std::unique_ptr<uie::AppEventChannel::Subscription> status_;
  std::vector<uie::EncodableList> events_;
};

}  // namespace tarn::testing
