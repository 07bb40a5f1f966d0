// The host's own channel "tavo.qel.app/keepalive": it keeps nothing and
// answers only the device fingerprint and the last disconnect reason.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "uiengine/channels.h"

namespace qel::host {

constexpr char kKeepAliveChannel[] = "tavo.qel.app/keepalive";

using MachineGuidSource = std::function<std::string()>;

void HandleKeepAliveCall(const uie::MethodCall& call, std::unique_ptr<uie::MethodResult> result,
                         const MachineGuidSource& machine_guid);
void SetUpKeepAliveChannel(UieMessengerRef messenger, MachineGuidSource machine_guid);

}  // namespace qel::host
