// What the host knows of the running node. The host serves no session, so
// both answers are none here.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

#include "app/services/platform/keepalive_client.h"

namespace qel {

class XrayConfigService {
 public:
  static XrayConfigService& instance();

  // The host session's non-empty "node_id"; none for anything else.
  QCoro::Task<std::optional<std::string>> getActiveNodeId();
  QCoro::Task<std::optional<std::string>> getActiveConfig();

 private:
  XrayConfigService() = default;
  KeepaliveClient host_;
};

}  // namespace qel
