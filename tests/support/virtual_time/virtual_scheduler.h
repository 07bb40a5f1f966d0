// A scheduler whose clock moves only when the test says so. Due timers and
// sleepers run inside advance(), in the order of their due times (then of
// their start), each seeing now() at its own due time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "app/services/async/scheduler.h"

namespace qel::testing {

class VirtualScheduler : public Scheduler {
 public:
  // 2025-01-01T00:00:00Z unless given.
  explicit VirtualScheduler(TimePoint start = TimePoint(std::chrono::seconds(1735689600)));
  ~VirtualScheduler() override;

  TimePoint now() const override { return now_; }
  QCoro::Task<void> sleep(Millis delay) override;
  std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) override;
  std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) override;

  void advance(std::chrono::microseconds by);
  void setNow(TimePoint time);  // jumps without running timers
  size_t pending() const { return queue_.size(); }
  // Timers and sleepers scheduled so far, periodic rounds included.
  uint64_t scheduled() const { return sequence_; }
  // Whether one scheduled after the first `after` falls due exactly at
  // `when`: a test waits for the code under test to begin its wait before it
  // moves the clock past it.
  bool dueAt(TimePoint when, uint64_t after) const;

  struct Entry;
  void cancel(const Entry& entry);

 private:
  std::shared_ptr<Entry> schedule(Millis delay, Millis interval, std::function<void()> callback);

  TimePoint now_;
  uint64_t sequence_ = 0;
  std::map<std::pair<TimePoint, uint64_t>, std::shared_ptr<Entry>> queue_;
};

}  // namespace qel::testing
