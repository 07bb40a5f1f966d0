// Output lines handed over on another thread, and a bounded wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/hang_guard/hang_guard.h"

namespace tarn::testing {

class LineCollector {
 public:
  std::function<void(const std::string&)> Callback() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  // The lines once `done` holds for them, or when the wait is up.
  std::vector<std::string> WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                     std::chrono::milliseconds limit = qel::testing::kHangGuard) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return done(lines_); });
    return lines_;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace tarn::testing
