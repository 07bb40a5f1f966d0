// The tunnel's delay: one HTTP(S) round trip, timed, measured on a thread
// of its own while the application polls for the newest finished value.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/log_buffer.h"

namespace tarn {

// The one the application sends with every call, too.
constexpr char kDefaultDelayUrl[] = "https://www.gstatic.com/generate_204";

struct DelayOptions {
  std::chrono::milliseconds step_timeout{4000};  // each of resolve, connect, send, receive
};

// Milliseconds (at least 1) until the response, or -1. Any HTTP status
// counts as an answer. `log` may be null; a set `abort` ends it early.
int32_t MeasureDelay(const std::string& url, LogBuffer* log, const std::atomic<bool>* abort = nullptr,
                     const DelayOptions& options = {});

// The newest measurement of the current session, with at most one
// measurement in flight.
class PingState {
 public:
  PingState() = default;
  PingState(const PingState&) = delete;
  PingState& operator=(const PingState&) = delete;
  // Stops a measurement in flight and waits for it, bounded.
  ~PingState();

  int32_t last_delay_ms() const { return shared_->last_delay_ms.load(); }
  // A new session: the old value and any measurement still running for the
  // old one are void.
  void Reset();
  // Starts a measurement unless one is running. Its result is kept only if
  // no Reset came in between.
  void StartMeasurement(const std::string& url, std::shared_ptr<LogBuffer> log);

  // How long the destructor waits for a measurement to notice the abort.
  static constexpr std::chrono::milliseconds kStopWait{2000};

 private:
  struct Shared {
    std::atomic<int32_t> last_delay_ms{-1};
    std::atomic<bool> in_flight{false};
    uint64_t generation = 0;  // under the lock
    std::atomic<bool> abort{false};
    std::mutex lock;
    std::condition_variable ended;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace tarn
