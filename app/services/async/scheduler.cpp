/*
 * Provides the real Scheduler on Qt timers and QCoro sleeps, and the static slot through which
 * tests swap in another. current() answers the installed scheduler or else the real one. Override
 * saves and restores the previous slot, so guards nest in stack order.
 */
#include "app/services/async/scheduler.h"

#include <QTimer>

#include <QCoroTimer>

namespace qel {
namespace {

class QtTimer : public Timer {
 public:
  QtTimer(Millis interval, bool repeat, std::function<void()> callback)
      : timer_(new QTimer()), callback_(std::move(callback)) {
    timer_->setSingleShot(!repeat);
    timer_->setTimerType(Qt::PreciseTimer);
    // A copy runs, so the callback may destroy this timer.
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      auto callback = callback_;
      callback();
    });
    timer_->start(std::max<Millis>(interval, Millis(0)));
  }
  // The QTimer may be inside its own timeout right now, so it is released
  // through the event loop.
  ~QtTimer() override {
    timer_->stop();
    // Disconnecting first keeps a timeout that is already queued from calling back into a
    // destroyed QtTimer.
    timer_->disconnect();
    timer_->deleteLater();
  }
  void stop() override { timer_->stop(); }
  bool active() const override { return timer_->isActive(); }

 private:
  QTimer* timer_;
  std::function<void()> callback_;
};

class RealScheduler : public Scheduler {
 public:
  TimePoint now() const override {
    // Truncated to microseconds to match TimePoint, whatever the system clock's own resolution.
    return std::chrono::time_point_cast<std::chrono::microseconds>(Clock::now());
  }
  QCoro::Task<void> sleep(Millis delay) override {
    if (delay <= Millis(0)) co_return;
    co_await QCoro::sleepFor(delay);
  }
  std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) override {
    return std::make_unique<QtTimer>(delay, false, std::move(callback));
  }
  std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) override {
    return std::make_unique<QtTimer>(interval, true, std::move(callback));
  }
};

RealScheduler& realScheduler() {
  static RealScheduler scheduler;
  return scheduler;
}

}  // namespace

Scheduler* Scheduler::installed_ = nullptr;

Scheduler& Scheduler::current() { return installed_ ? *installed_ : realScheduler(); }

Scheduler::Override::Override(Scheduler& scheduler) : previous_(installed_) {
  installed_ = &scheduler;
}

// Guards must be destroyed in the reverse order of installation; otherwise a stale scheduler would
// be restored.
Scheduler::Override::~Override() { installed_ = previous_; }

qint64 nowMsSinceEpoch() {
  return std::chrono::duration_cast<Millis>(Scheduler::current().now().time_since_epoch()).count();
}

std::optional<TimePoint> storedTime(int64_t msSinceEpoch) {
  // kAheadMs is 86,400,000. A stored time 1,000 ms past now passes, while one a day and one ms
  // ahead, or -1, yields none.
  constexpr int64_t kAheadMs = std::chrono::duration_cast<Millis>(std::chrono::hours(24)).count();
  if (msSinceEpoch < 0 || msSinceEpoch > nowMsSinceEpoch() + kAheadMs) return std::nullopt;
  return TimePoint(Millis(msSinceEpoch));
}

}  // namespace qel
