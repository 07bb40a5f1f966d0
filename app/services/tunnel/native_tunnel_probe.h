// Reachability checks that go around the tunnel, made by the engine on the
// physical interface.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

#include "app/services/tunnel/node_entry.h"

namespace qel {

class NativeTunnelProbe {
 public:
  // False for an unreachable host and for any failure.
  static QCoro::Task<bool> checkOutsideTunnel(std::string url);
  // "https://host:port" built as a URL (IPv6 literals bracketed); none for a
  // host or port that cannot form one.
  static std::optional<std::string> backupUrl(const NodeEntry& node);
};

}  // namespace qel
