// Whether TCP connections open through the tunnel: no interface binding,
// so they follow the default route the tunnel set.
#pragma once

#include <QCoroTask>

#include <string>
#include <vector>

#include "app/services/async/scheduler.h"

namespace qel {

struct InsideTunnelTargets {
  std::vector<std::string> addresses{"1.1.1.1", "8.8.8.8", "9.9.9.9"};
  quint16 port = 443;
  Millis timeout{3000};  // per address
};

class InsideTunnelProbe {
 public:
  // Tries the addresses one after another; true at the first that opens
  // (closed again at once).
  static QCoro::Task<bool> anyOpens(InsideTunnelTargets targets);
  static QCoro::Task<bool> opens(std::string address, quint16 port, Millis timeout);
};

}  // namespace qel
