// A burst of quick taps that opens something hidden: the given number of
// taps, each less than the window after the one before. A pause of the
// window or longer starts the count again. Timers run on the Scheduler.
#pragma once

#include <functional>
#include <memory>

#include "app/services/async/scheduler.h"

namespace qel {

class TapBurst {
 public:
  TapBurst(int taps, Millis window, std::function<void()> onBurst);

  // Counts the tap; the last one of a burst starts the count anew, then runs
  // onBurst.
  void tap();

 private:
  int taps_;
  Millis window_;
  std::function<void()> onBurst_;
  int count_ = 0;
  std::unique_ptr<Timer> reset_;
};

}  // namespace qel
