/*
 * Talks to the engine over a method channel for calls and an event channel for status events. Each
 * call packs its arguments into an EncodableMap, awaits the named method and checks the reply's
 * type. Failures take three forms: call lets errors through and wrongReply turns a reply of the
 * wrong type into a runtime_error; flag answers false on any error; getLogs answers an empty list.
 * Each initialize replaces the previous status subscription.
 */
#include "app/core/v2ray/vantle_v2ray_method_channel.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace qel {

namespace {

using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

// noquote prints the line without the quotes qInfo would add around a QString.
void print(const std::string& line) { qInfo().noquote() << QString::fromStdString(line); }

// Decodes one status event and hands it on; nothing that goes wrong here
// ends the subscription.
uie::AppEventChannel::OnEvent statusDecoder(StatusCallback onStatus) {
  return [onStatus = std::move(onStatus)](const EncodableValue& event) {
    try {
      // An event that decodes to no status is dropped without a message. The callback is checked
      // on each event, so an empty one is never called.
      if (const auto status = V2RayStatus::fromEvent(event); status && onStatus) onStatus(*status);
    } catch (const std::exception& error) {
      print(std::string("[V2Ray] Failed to parse status event: ") + error.what());
    } catch (...) {
      print("[V2Ray] Failed to parse status event: unknown error");
    }
  };
}

void printStreamError(const uie::PlatformException& error) {
  print(std::string("[V2Ray] Event stream error: ") + error.what());
}

// Builds a message like "getConnectionState answered <reply> where a text was expected". The error
// is returned, and the caller throws it.
std::runtime_error wrongReply(const std::string& method, const char* expected,
                              const EncodableValue& reply) {
  return std::runtime_error(method + " answered " + textForm(reply) + " where " + expected +
                            " was expected");
}

}  // namespace

// Both channels use the same messenger.
MethodChannelVantleV2ray::MethodChannelVantleV2ray(const uie::BinaryMessenger& messenger)
    : methodChannel(messenger, kMethodChannel), eventChannel(messenger, kEventChannel) {}

QCoro::Task<EncodableValue> MethodChannelVantleV2ray::call(std::string method,
                                                          EncodableValue arguments) {
  // The channel is copied into a local before the await, so the suspended coroutine uses its own
  // channel value rather than the member.
  const uie::AppMethodChannel channel = methodChannel;
  EncodableValue reply = co_await channel.invokeMethod(std::move(method), std::move(arguments));
  co_return reply;
}

// Only a boolean true reply gives true. A false, non-boolean or null reply, or any std::exception
// from the call, gives false.
QCoro::Task<bool> MethodChannelVantleV2ray::flag(std::string method, EncodableValue arguments) {
  const uie::AppMethodChannel channel = methodChannel;
  try {
    const EncodableValue reply =
        co_await channel.invokeMethod(std::move(method), std::move(arguments));
    const bool* value = reply.get_if<bool>();
    co_return value != nullptr && *value;
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<void> MethodChannelVantleV2ray::initialize(StatusCallback onStatus) {
  // Keeps this object alive while the coroutine is suspended. This requires the object to be owned
  // by a shared_ptr, or shared_from_this throws.
  const auto self = shared_from_this();
  // The old subscription must be gone on the engine's side before the new
  // one listens, or the engine's cancel would end the new stream.
  if (auto previous = std::move(statusSubscription)) co_await previous->cancel();
  // The listener is in place before initializeV2Ray is sent.
  statusSubscription = eventChannel.listen(statusDecoder(std::move(onStatus)), printStreamError);
  EncodableValue arguments = EncodableMap{
      {"notificationIconResourceType", "mipmap"},
      {"notificationIconResourceName", "ic_launcher"},
      {"providerBundleIdentifier", "tavo.qel"},
      {"groupIdentifier", "group.tavo.qel"},
  };
  const std::string method = "initializeV2Ray";
  // The reply is ignored. A failed call reaches the caller.
  co_await call(method, std::move(arguments));
}

QCoro::Task<void> MethodChannelVantleV2ray::startV2Ray(std::string config, std::string remark) {
  // Parsing with exceptions off yields a discarded value for bad or empty text. A literal null is
  // also refused. The original text is what gets sent.
  const auto parsed = nlohmann::json::parse(config, nullptr, false);
  if (parsed.is_discarded() || parsed.is_null())
    throw std::invalid_argument("The provided string is not valid JSON");
  // blocked_apps and bypass_subnets go as null values.
  EncodableValue arguments = EncodableMap{
      {"remark", std::move(remark)},
      {"config", std::move(config)},
      {"blocked_apps", EncodableValue()},
      {"bypass_subnets", EncodableValue()},
      {"proxy_only", false},
      {"notificationDisconnectButtonName", "DISCONNECT"},
  };
  const std::string method = "startV2Ray";
  co_await call(method, std::move(arguments));
}

QCoro::Task<void> MethodChannelVantleV2ray::stopV2Ray() {
  const std::string method = "stopV2Ray";
  EncodableValue arguments;
  co_await call(method, std::move(arguments));
}

QCoro::Task<void> MethodChannelVantleV2ray::removeProfile() {
  const std::string method = "removeProfile";
  EncodableValue arguments;
  co_await call(method, std::move(arguments));
}

QCoro::Task<std::string> MethodChannelVantleV2ray::getConnectionState() {
  const std::string method = "getConnectionState";
  EncodableValue arguments;
  const EncodableValue reply = co_await call(method, std::move(arguments));
  const auto* state = reply.get_if<std::string>();
  // Any reply other than a string throws.
  if (state == nullptr) throw wrongReply(method, "a text", reply);
  co_return *state;
}

QCoro::Task<bool> MethodChannelVantleV2ray::requestPermission() {
  const std::string method = "requestPermission";
  EncodableValue arguments;
  const EncodableValue reply = co_await call(method, std::move(arguments));
  // A null reply counts as not granted. Any other non-boolean reply throws.
  if (reply.IsNull()) co_return false;
  const auto* granted = reply.get_if<bool>();
  if (granted == nullptr) throw wrongReply(method, "a boolean", reply);
  co_return *granted;
}

QCoro::Task<int64_t> MethodChannelVantleV2ray::getConnectedServerDelay() {
  const std::string method = "getConnectedServerDelay";
  EncodableValue arguments = EncodableMap{{"url", kDelayUrl}};
  const EncodableValue reply = co_await call(method, std::move(arguments));
  int64_t delay = 0;
  // ReadInteger fills delay. A reply that is not an integer throws.
  if (!reply.ReadInteger(delay)) throw wrongReply(method, "an integer", reply);
  co_return delay;
}

// Each list element becomes text through textForm, so non-string entries still appear. A reply
// that is not a list gives an empty result without an error.
QCoro::Task<std::vector<std::string>> MethodChannelVantleV2ray::getLogs() {
  std::vector<std::string> lines;
  try {
    const std::string method = "getLogs";
    EncodableValue arguments;
    const EncodableValue reply = co_await call(method, std::move(arguments));
    if (const auto* list = reply.get_if<EncodableList>()) {
      for (const auto& line : *list) lines.push_back(textForm(line));
    }
  } catch (const std::exception&) {
    // Clearing means a failure never yields a partial list.
    lines.clear();
  }
  co_return lines;
}

QCoro::Task<bool> MethodChannelVantleV2ray::clearLogs() {
  const std::string method = "clearLogs";
  EncodableValue arguments;
  const bool cleared = co_await flag(method, std::move(arguments));
  co_return cleared;
}

// The answer is false both when the check fails and when the call itself fails, so the two cannot
// be told apart.
QCoro::Task<bool> MethodChannelVantleV2ray::checkOutsideTunnel(std::string url) {
  EncodableValue arguments =
      EncodableMap{{"url", std::move(url)}, {"timeoutMs", kOutsideCheckTimeoutMs}};
  const std::string method = "checkOutsideTunnel";
  const bool reachable = co_await flag(method, std::move(arguments));
  co_return reachable;
}

QCoro::Task<bool> MethodChannelVantleV2ray::isAdapterPresent() {
  const std::string method = "isAdapterPresent";
  EncodableValue arguments;
  const bool present = co_await flag(method, std::move(arguments));
  co_return present;
}

QCoro::Task<std::vector<std::string>> MethodChannelVantleV2ray::getCrashDumps() {
  const std::string method = "getCrashDumps";
  EncodableValue arguments;
  const EncodableValue reply = co_await call(method, std::move(arguments));
  std::vector<std::string> paths;
  // A null reply means no dumps. A list with any non-text element throws, and the whole list is
  // rejected.
  if (reply.IsNull()) co_return paths;
  const auto* list = reply.get_if<EncodableList>();
  if (list == nullptr) throw wrongReply(method, "a list of texts", reply);
  for (const auto& path : *list) {
    const auto* text = path.get_if<std::string>();
    if (text == nullptr) throw wrongReply(method, "a list of texts", reply);
    paths.push_back(*text);
  }
  co_return paths;
}

QCoro::Task<void> MethodChannelVantleV2ray::deleteCrashDumps(std::vector<std::string> paths) {
  // The paths go as one list under "paths". The reply is ignored.
  EncodableList list(paths.begin(), paths.end());
  EncodableValue arguments = EncodableMap{{"paths", std::move(list)}};
  const std::string method = "deleteCrashDumps";
  co_await call(method, std::move(arguments));
}

}  // namespace qel
