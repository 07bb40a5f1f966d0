/*
 * A virtual clock for tests. Entries wait in queue_, an ordered map keyed by (time, sequence), and
 * each timer holds a shared pointer to its entry. advance() runs due entries in key order, moving
 * now_ to each one's time, and puts periodic entries back. stop() removes an entry by its slot.
 * The destructor clears queued, so timers that outlive the scheduler never call into it.
 */
#include "support/virtual_time/virtual_scheduler.h"

#include <coroutine>

namespace qel::testing {

struct VirtualScheduler::Entry {
  VirtualScheduler* owner;
  // The sequence number breaks ties, so entries due at the same time run in the order they were
  // scheduled.
  std::pair<TimePoint, uint64_t> slot;
  Millis interval;
  std::function<void()> callback;
  // True while the entry is in queue_. It is cleared when a single-shot entry fires, on stop(), or
  // when the scheduler is destroyed.
  bool queued = true;
};

namespace {

class VirtualTimer : public Timer {
 public:
  explicit VirtualTimer(std::shared_ptr<VirtualScheduler::Entry> entry) : entry_(std::move(entry)) {}
  ~VirtualTimer() override { stop(); }
  void stop() override;
  bool active() const override { return entry_->queued; }

 private:
  std::shared_ptr<VirtualScheduler::Entry> entry_;
};

}  // namespace

VirtualScheduler::VirtualScheduler(TimePoint start) : now_(start) {}

VirtualScheduler::~VirtualScheduler() {
  for (auto& [slot, entry] : queue_) entry->queued = false;
}

std::shared_ptr<VirtualScheduler::Entry> VirtualScheduler::schedule(Millis delay, Millis interval,
                                                                    std::function<void()> callback) {
  auto entry = std::make_shared<Entry>();
  entry->owner = this;
  // A negative delay is clamped, so the entry is due at the current time.
  entry->slot = {now_ + std::max(delay, Millis(0)), sequence_++};
  entry->interval = interval;
  entry->callback = std::move(callback);
  queue_[entry->slot] = entry;
  return entry;
}

std::unique_ptr<Timer> VirtualScheduler::singleShot(Millis delay, std::function<void()> callback) {
  return std::make_unique<VirtualTimer>(schedule(delay, Millis(0), std::move(callback)));
}

std::unique_ptr<Timer> VirtualScheduler::periodic(Millis interval, std::function<void()> callback) {
  return std::make_unique<VirtualTimer>(
      schedule(interval, std::max(interval, Millis(1)), std::move(callback)));
}

QCoro::Task<void> VirtualScheduler::sleep(Millis delay) {
  // A zero or negative delay returns without suspending.
  if (delay <= Millis(0)) co_return;
  struct Awaiter {
    VirtualScheduler* scheduler;
    Millis delay;
    std::unique_ptr<Timer>* timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
      *timer = scheduler->singleShot(delay, [waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}
  };
  std::unique_ptr<Timer> timer;
  Awaiter awaiter{this, delay, &timer};  // named: GCC 12 destroys a temporary twice
  co_await awaiter;
}

void VirtualScheduler::advance(std::chrono::microseconds by) {
  const TimePoint target = now_ + by;
  // Entries that callbacks schedule within the window also run in this same call.
  while (!queue_.empty() && queue_.begin()->first.first <= target) {
    auto entry = queue_.begin()->second;
    // A periodic entry is back in the queue before its callback runs, so a stop() inside the
    // callback finds and removes its new slot.
    queue_.erase(queue_.begin());
    // During a callback, now_ equals that entry's due time.
    now_ = entry->slot.first;
    if (entry->interval > Millis(0)) {
      entry->slot = {now_ + entry->interval, sequence_++};
      queue_[entry->slot] = entry;
    } else {
      entry->queued = false;
    }
    auto callback = entry->callback;
    callback();
  }
  // The clock always ends at the target, even when nothing was due.
  now_ = target;
}

// Moves the clock without running anything.
void VirtualScheduler::setNow(TimePoint time) { now_ = time; }

// True only when an entry is due exactly at `when` with a sequence number of at least `after`.
bool VirtualScheduler::dueAt(TimePoint when, uint64_t after) const {
  const auto first = queue_.lower_bound({when, after});
  return first != queue_.end() && first->first.first == when;
}

void VirtualScheduler::cancel(const Entry& entry) { queue_.erase(entry.slot); }

void VirtualTimer::stop() {
  if (!entry_->queued) return;
  entry_->queued = false;
  entry_->owner->cancel(*entry_);
}

}  // namespace qel::testing
