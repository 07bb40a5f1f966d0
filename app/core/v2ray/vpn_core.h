// Holds the host's keepalive channel and a broadcast stream of statuses.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

#include "app/core/v2ray/status_broadcast.h"
#include "uiengine/app_channels.h"

namespace qel {

class VpnCore {
 public:
  static constexpr const char* kHostChannel = "tavo.qel.app/keepalive";

  explicit VpnCore(const uie::AppMethodChannel& hostChannel) : hostChannel(hostChannel) {}

  const uie::AppMethodChannel hostChannel;
  StatusBroadcast statusController;

  void ingestStatus(const V2RayStatus& status) { statusController.add(status); }
  // A text reply, else none; failures of the call propagate.
  QCoro::Task<std::optional<std::string>> lastDisconnectReason();
  void dispose() { statusController.close(); }
};

}  // namespace qel
