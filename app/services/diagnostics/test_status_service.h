// A one-shot picture of the tunnel's state for the debug screen's test tab.
#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

#include "app/core/v2ray/vantle_v2ray.h"
#include "app/core/v2ray/vpn_core.h"
#include "app/services/diagnostics/tunnel_event_counts.h"
#include "app/services/platform/keepalive_client.h"

namespace qel {

struct TestStatusSnapshot {
  std::string connectionState;
  bool utunPresent = false;
  std::string lastDisconnectReason;
  TunnelEventCounts counts;
};

class TestStatusService {
 public:
  static TestStatusService& instance();

  // Reads its four sources one after another; never fails.
  QCoro::Task<TestStatusSnapshot> snapshot();

 private:
  TestStatusService();

  // The source's answer, or the fallback when it fails in any way.
  template <typename T>
  static QCoro::Task<T> _guard(QCoro::Task<T> source, T fallback);
  VpnCore& vpnCore();
  QCoro::Task<std::optional<std::string>> lastReason();

  V2ray v2ray_;
  std::optional<VpnCore> _vpnCore;
  KeepaliveClient host_;
};

}  // namespace qel
