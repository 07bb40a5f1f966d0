// The application's end of the host's channel "tavo.qel.app/keepalive".
// The host keeps nothing and does not implement the queries, so no failure
// of this channel ever reaches a caller.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

#include "uiengine/app_channels.h"

namespace qel {

class KeepaliveClient {
 public:
  static constexpr const char* kChannel = "tavo.qel.app/keepalive";

  // On the installed application messenger; without one every call fails
  // quietly.
  KeepaliveClient();
  explicit KeepaliveClient(const uie::BinaryMessenger& messenger);

  // Sends the call; any failure (not-implemented included) ends it quietly.
  QCoro::Task<void> send(std::string method, uie::EncodableValue arguments = {});
  // The answer, or none for any failure.
  QCoro::Task<std::optional<uie::EncodableValue>> query(std::string method);

 private:
  std::optional<uie::AppMethodChannel> channel_;
};

}  // namespace qel
