/*
 * Wraps one Scheduler single shot at a time. start replaces the held timer and reads interval only
 * at that moment; the callback checks a QPointer, so a destroyed object gets no signals.
 */
#include "app/shell/kit/scheduler_timer.h"

#include <QPointer>

namespace qel {

SchedulerTimer::SchedulerTimer(QObject* parent) : QObject(parent) {}

SchedulerTimer::~SchedulerTimer() = default;

void SchedulerTimer::setInterval(int milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Q_EMIT intervalChanged();
}

// With no held timer, or one no longer active, the timer is not running.
bool SchedulerTimer::running() const { return timer_ && timer_->active(); }

void SchedulerTimer::start() {
  QPointer<SchedulerTimer> self(this);
  timer_ = Scheduler::current().singleShot(Millis(interval_), [self] {
    if (!self) return;
    Q_EMIT self->runningChanged();
    Q_EMIT self->triggered();
  });
  Q_EMIT runningChanged();
}

void SchedulerTimer::stop() {
  if (!timer_) return;
  timer_.reset();
  Q_EMIT runningChanged();
}

}  // namespace qel
