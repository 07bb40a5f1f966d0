// Once-a-second status samples of a running tunnel, from the tunnel
// adapter's byte counters, produced on a thread of the monitor's own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/os/links.h"

namespace tarn {

// (duration text, upload, download, upload total, download total, state).
using StatusCallback = std::function<void(const std::string&, uint64_t, uint64_t, uint64_t,
                                          uint64_t, const std::string&)>;

// "HH:MM:SS" with hours unwrapped; negative counts as 0.
std::string FormatDuration(std::chrono::nanoseconds elapsed);

// Bytes per interval from successive counter reads. Outbound octets are
// what goes up into the tunnel, inbound what comes down.
class CounterDeltas {
 public:
  struct Sample {
    uint64_t upload = 0;
    uint64_t download = 0;
    uint64_t upload_total = 0;
    uint64_t download_total = 0;
  };
  // A failed read is all zeros and leaves the previous read in place; a
  // counter below its previous value counts 0 for that interval.
  Sample Next(const std::optional<os::LinkCounters>& read);

 private:
  std::optional<os::LinkCounters> previous_;
};

class TrafficMonitor {
 public:
  using CounterReader = std::function<std::optional<os::LinkCounters>(uint64_t adapter)>;

  explicit TrafficMonitor(CounterReader reader = DefaultReader(),
                          std::chrono::milliseconds period = std::chrono::seconds(1));
  TrafficMonitor(const TrafficMonitor&) = delete;
  TrafficMonitor& operator=(const TrafficMonitor&) = delete;
  ~TrafficMonitor();

  // Restarts sampling `adapter`; the first sample follows at once.
  void Start(uint64_t adapter, StatusCallback callback);
  // Returns after the last sample: the callback never runs afterwards. It
  // must not be called from the callback.
  void Stop();
  // The state text of every later sample.
  void SetState(const std::string& state);

  // The link's own counters, the adapter being its index.
  static CounterReader DefaultReader();

 private:
  void SampleLoop();

  const CounterReader reader_;
  const std::chrono::milliseconds period_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  uint64_t adapter_ = 0;
  StatusCallback callback_;
  std::chrono::steady_clock::time_point start_time_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::string state_ = "DISCONNECTED";
};

}  // namespace tarn
