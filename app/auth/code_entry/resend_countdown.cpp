/*
 * Steps secondsLeft down once a second on a periodic timer from the current scheduler, announcing
 * each step. start() rewinds it and makes a new timer, and at zero the timer stops itself.
 */
#include "app/auth/code_entry/resend_countdown.h"

namespace qel {

ResendCountdown::ResendCountdown(QObject* parent) : QObject(parent) {}

ResendCountdown::~ResendCountdown() = default;

void ResendCountdown::start() {
  secondsLeft_ = kWaitSeconds;
  Q_EMIT secondsLeftChanged();
  timer_ = Scheduler::current().periodic(Millis(1000), [this] { tick(); });
}

void ResendCountdown::stop() { timer_.reset(); }

void ResendCountdown::tick() {
  if (secondsLeft_ <= 0) {
    timer_->stop();
    return;
  }
  --secondsLeft_;
  Q_EMIT secondsLeftChanged();
}

// 125 gives 2 and 5, shown as "2:05".
QString ResendCountdown::format(int seconds) {
  return QString::number(seconds / 60) + QLatin1Char(':') +
         QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace qel
