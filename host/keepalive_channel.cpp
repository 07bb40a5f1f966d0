/*
 * Answers calls on the keepalive channel: the fingerprint comes from the given source, the
 * disconnect reason and five storage-style calls get an empty success with no effect, and any
 * other method name gets not-implemented.
 */
#include "host/keepalive_channel.h"

#include <array>

namespace qel::host {

void HandleKeepAliveCall(const uie::MethodCall& call, std::unique_ptr<uie::MethodResult> result,
                         const MachineGuidSource& machine_guid) {
  static constexpr std::array<const char*, 5> kAcceptedWithoutEffect = {
      "saveUserId", "saveAuth", "clearAuth", "saveMirrors", "disconnect"};
  if (call.method == "getDeviceFingerprint") {
    const std::string guid = machine_guid();
    // An empty GUID is answered as a null value, not as an empty string.
    result->Success(guid.empty() ? uie::EncodableValue() : uie::EncodableValue(guid));
    return;
  }
  if (call.method == "getLastDisconnectReason") {
    result->Success();
    return;
  }
  for (const char* name : kAcceptedWithoutEffect) {
    if (call.method == name) {
      result->Success();
      return;
    }
  }
  result->NotImplemented();
}

void SetUpKeepAliveChannel(UieMessengerRef messenger, MachineGuidSource machine_guid) {
  // The source is moved into the handler, so each fingerprint call runs it again rather than
  // reusing an earlier answer.
  uie::MethodChannel(uie::BinaryMessenger(messenger), kKeepAliveChannel)
      .SetMethodCallHandler([machine_guid = std::move(machine_guid)](
                                const uie::MethodCall& call,
                                std::unique_ptr<uie::MethodResult> result) {
        HandleKeepAliveCall(call, std::move(result), machine_guid);
      });
}

}  // namespace qel::host
