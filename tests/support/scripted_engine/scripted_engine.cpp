/*
 * Creates a headless engine and, on its platform messenger, serves the tunnel engine's method
 * channel, the host's channel and the status event channel. Every incoming method call is logged
 * and recorded, then passed to any arrival callback. After that it is either queued in held_ or
 * answered from script_ at once. release() later answers the queued calls with whatever reply is
 * scripted by then. The event channel's sink is kept between listen and cancel, so sendEvent and
 * sendStreamError reach only a current listener. Tests talk to the app side through app().
 */
#include "support/scripted_engine/scripted_engine.h"

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/core/v2ray/vpn_core.h"

namespace qel::testing {

ScriptedEngine::ScriptedEngine() : engine_(UieEngineCreate()) {
  const uie::BinaryMessenger platform(UieEngineGetMessenger(engine_));
  serve(MethodChannelVantleV2ray::kMethodChannel);
  serve(VpnCore::kHostChannel);
  uie::EventChannel(platform, MethodChannelVantleV2ray::kEventChannel)
      .SetStreamHandler(std::make_unique<uie::StreamHandlerFunctions>(
          [this](const uie::EncodableValue&, std::unique_ptr<uie::EventSink> sink)
              -> std::unique_ptr<uie::StreamHandlerError> {
            log_.push_back("listen");
            // Only the latest listener's sink is kept, and a new listen replaces it.
            sink_ = std::move(sink);
            return nullptr;
          },
          [this](const uie::EncodableValue&) -> std::unique_ptr<uie::StreamHandlerError> {
            log_.push_back("cancel");
            sink_.reset();
            return nullptr;
          }));
}

ScriptedEngine::~ScriptedEngine() { UieEngineDestroy(engine_); }

uie::BinaryMessenger ScriptedEngine::app() const {
  return uie::BinaryMessenger(UieEngineGetAppMessenger(engine_));
}

void ScriptedEngine::serve(const std::string& channel) {
  uie::MethodChannel(uie::BinaryMessenger(UieEngineGetMessenger(engine_)), channel)
      .SetMethodCallHandler(
          [this, channel](const uie::MethodCall& call, std::unique_ptr<uie::MethodResult> result) {
            log_.push_back(call.method);
            calls_.push_back(call);
            // Runs before the hold check, so held calls still trigger their arrival callback.
            if (const auto arrival = arrivals_.find({channel, call.method}); arrival != arrivals_.end())
              arrival->second(call.arguments);
            if (const auto held = held_.find({channel, call.method}); held != held_.end()) {
              // The result object moves into held_ and stays unanswered until release() takes it
              // out.
              held->second.push_back(HeldCall{call, std::move(result)});
              return;
            }
            answer(channel, call, *result);
          });
}

void ScriptedEngine::answer(const std::string& channel, const uie::MethodCall& call,
                            uie::MethodResult& result) {
  const auto found = script_.find({channel, call.method});
  if (found == script_.end()) {
    result.NotImplemented();
    return;
  }
  found->second(call.arguments, result);
}

void ScriptedEngine::hold(const std::string& channel, const std::string& method) {
  // operator[] creates an empty queue, and the key's presence alone marks the method as held.
  // Holding again keeps calls already queued.
  held_[{channel, method}];
}

void ScriptedEngine::release(const std::string& channel, const std::string& method) {
  const auto held = held_.find({channel, method});
  if (held == held_.end()) return;
  // The queue is moved out and erased before any answer, so a reply that calls hold() again starts
  // a fresh queue. Calls arriving during the answers are then answered at once.
  std::vector<HeldCall> waiting = std::move(held->second);
  held_.erase(held);
  for (HeldCall& waiter : waiting) answer(channel, waiter.call, *waiter.result);
}

size_t ScriptedEngine::heldCount(const std::string& channel, const std::string& method) const {
  const auto held = held_.find({channel, method});
  return held == held_.end() ? 0 : held->second.size();
}

// sink_ is left alone, so a current listener still receives events after a reset.
void ScriptedEngine::reset() {
  script_.clear();
  arrivals_.clear();
  held_.clear();
  log_.clear();
  calls_.clear();
}

void ScriptedEngine::on(const std::string& channel, const std::string& method, Reply reply) {
  // A later reply for the same channel and method replaces the earlier one.
  script_[{channel, method}] = std::move(reply);
}

void ScriptedEngine::onArrival(const std::string& channel, const std::string& method,
                               Arrival arrival) {
  arrivals_[{channel, method}] = std::move(arrival);
}

void ScriptedEngine::succeed(const std::string& channel, const std::string& method,
                             uie::EncodableValue value) {
  // The value is copied into the reply, so every call gets the same value.
  on(channel, method,
     [value](const uie::EncodableValue&, uie::MethodResult& result) { result.Success(value); });
}

void ScriptedEngine::sendEvent(const uie::EncodableValue& event) const {
  if (sink_) sink_->Success(event);
}

void ScriptedEngine::sendStreamError(const std::string& code, const std::string& message) const {
  if (sink_) sink_->Error(code, message);
}

// Matches by method name alone, across all served channels.
std::vector<uie::EncodableValue> ScriptedEngine::argumentsOf(const std::string& method) const {
  std::vector<uie::EncodableValue> found;
  for (const auto& call : calls_) {
    if (call.method == method) found.push_back(call.arguments);
  }
  return found;
}

}  // namespace qel::testing
