// The application's sense of time: wall-clock now, sleeping and timers.
// Everything that waits or stamps goes through the current scheduler, so
// tests can install a virtual one and step its clock by hand.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::microseconds>;
using Millis = std::chrono::milliseconds;

// A started timer. Stops when destroyed; stop() may be called any number of
// times, also from inside its own callback.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void stop() = 0;
  virtual bool active() const = 0;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // The scheduler in use: the real one unless a test installed another.
  static Scheduler& current();

  virtual TimePoint now() const = 0;
  // Completes after `delay` (at once for zero or less).
  virtual QCoro::Task<void> sleep(Millis delay) = 0;
  // Callbacks run on the UI thread, never inside the call that starts them.
  [[nodiscard]] virtual std::unique_ptr<Timer> singleShot(Millis delay,
                                                          std::function<void()> callback) = 0;
  [[nodiscard]] virtual std::unique_ptr<Timer> periodic(Millis interval,
                                                        std::function<void()> callback) = 0;

  // Installs `scheduler` as the current one for the lifetime of the guard.
  class Override {
   public:
    explicit Override(Scheduler& scheduler);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

   private:
    Scheduler* previous_;
  };

 private:
  static Scheduler* installed_;
};

// Milliseconds since the epoch of the current scheduler's now().
qint64 nowMsSinceEpoch();

// A time read back from storage as milliseconds since the epoch. None when
// it is negative or more than a day ahead of now: such a value is damage or
// a clock gone wrong, not a time, and whatever it stamps counts as stale.
std::optional<TimePoint> storedTime(int64_t msSinceEpoch);

}  // namespace qel
