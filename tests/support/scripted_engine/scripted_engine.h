// A headless UI engine whose platform side answers the tunnel engine's and
// the host's channels from a script, and records what reached it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiengine/channels.h"

namespace qel::testing {

class ScriptedEngine {
 public:
  using Reply = std::function<void(const uie::EncodableValue& arguments, uie::MethodResult& result)>;
  using Arrival = std::function<void(const uie::EncodableValue& arguments)>;

  ScriptedEngine();
  ~ScriptedEngine();
  ScriptedEngine(const ScriptedEngine&) = delete;
  ScriptedEngine& operator=(const ScriptedEngine&) = delete;

  uie::BinaryMessenger app() const;

  // Forgets the script and what was recorded.
  void reset();

  // Unscripted methods answer not-implemented.
  void on(const std::string& channel, const std::string& method, Reply reply);
  void succeed(const std::string& channel, const std::string& method, uie::EncodableValue value);
  // Runs as a call of the method arrives, before it is held or answered:
  // what a real engine does the moment a call reaches it.
  void onArrival(const std::string& channel, const std::string& method, Arrival arrival);

  // Calls of the method wait, unanswered, until release(); then each gets
  // the reply scripted at that moment, oldest first, and later calls are
  // answered at once again.
  void hold(const std::string& channel, const std::string& method);
  void release(const std::string& channel, const std::string& method);
  size_t heldCount(const std::string& channel, const std::string& method) const;

  // Sends on the status channel while someone listens.
  void sendEvent(const uie::EncodableValue& event) const;
  void sendStreamError(const std::string& code, const std::string& message) const;

  // "listen", "cancel" and "<method>" in arrival order, for every channel.
  const std::vector<std::string>& log() const { return log_; }
  // The calls of one method, oldest first.
  std::vector<uie::EncodableValue> argumentsOf(const std::string& method) const;
  size_t callCount() const { return calls_.size(); }

 private:
  void serve(const std::string& channel);
  void answer(const std::string& channel, const uie::MethodCall& call, uie::MethodResult& result);

  struct HeldCall {
    uie::MethodCall call;
    std::unique_ptr<uie::MethodResult> result;
  };

  UieEngineRef engine_;
  std::map<std::pair<std::string, std::string>, Reply> script_;
  std::map<std::pair<std::string, std::string>, Arrival> arrivals_;
  std::vector<std::string> log_;
  std::vector<uie::MethodCall> calls_;
  std::map<std::pair<std::string, std::string>, std::vector<HeldCall>> held_;
  std::unique_ptr<uie::EventSink> sink_;
};

}  // namespace qel::testing
