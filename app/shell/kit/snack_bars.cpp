/*
 * Keeps notices in a queue whose front is shown. A Scheduler timer for the front's duration pops
 * it and starts the next.
 */
#include "app/shell/kit/snack_bars.h"

namespace qel {

void SnackBars::show(const QString& text, int durationMs) {
  queue_.push_back({text, durationMs});
  // Only a push into an empty queue starts a timer; later notices wait their turn.
  if (queue_.size() == 1) startFront();
}

void SnackBars::clear() {
  timer_.reset();
  if (queue_.empty()) return;
  queue_.clear();
  Q_EMIT currentChanged();
}

void SnackBars::startFront() {
  // The singleton outlives every timer it starts.
  timer_ = Scheduler::current().singleShot(Millis(queue_.front().durationMs), [this] { next(); });
  Q_EMIT currentChanged();
}

void SnackBars::next() {
  queue_.pop_front();
  if (queue_.empty()) {
    timer_.reset();
    Q_EMIT currentChanged();
    return;
  }
  startFront();
}

}  // namespace qel
