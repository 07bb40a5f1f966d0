#include "app/shell/kit/tap_burst.h"

namespace qel {

TapBurst::TapBurst(int taps, Millis window, std::function<void()> onBurst)
    : taps_(taps), window_(window), onBurst_(std::move(onBurst)) {}

void TapBurst::tap() {
  reset_.reset();
  if (++count_ < taps_) {
    reset_ = Scheduler::current().singleShot(window_, [this] { count_ = 0; });
    return;
  }
  count_ = 0;
  // Last: the burst may open something that takes the owner away.
  onBurst_();
}

}  // namespace qel
