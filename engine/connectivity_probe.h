// Whether a fresh tunnel carries traffic: TCP connects to well-known
// addresses, the first one that completes wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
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

// `log` may be null; a stop ends the probe at once, as a failure.
bool ConnectivityProbe(LogBuffer* log, const std::stop_token& stop,
                       const ConnectivityProbeOptions& options = {});

}  // namespace tarn
