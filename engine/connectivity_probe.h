// Whether a fresh tunnel carries traffic: TCP connects to well-known
// addresses, the first one that completes wins.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/log_buffer.h"

namespace tarn {

struct ProbeTarget {
  std::string address;  // IPv4 literal
  uint16_t port;
};

struct ConnectivityProbeOptions {
  std::vector<ProbeTarget> targets = {{"1.1.1.1", 443}, {"8.8.8.8", 443}, {"9.9.9.9", 443}};
  std::chrono::milliseconds limit{3000};
  std::chrono::milliseconds pass{200};
};

// `log` and `abort` may be null; a set abort flag ends the probe within one pass.
bool ConnectivityProbe(LogBuffer* log, const std::atomic<bool>* abort,
                       const ConnectivityProbeOptions& options = {});

}  // namespace tarn
