// The wait before a new code may be asked for: 60 s from each start, one
// step a second on the application's scheduler.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "app/services/async/scheduler.h"

namespace qel {

class ResendCountdown : public QObject {
  Q_OBJECT
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)

 public:
  static constexpr int kWaitSeconds = 60;

  explicit ResendCountdown(QObject* parent = nullptr);
  ~ResendCountdown() override;

  int secondsLeft() const { return secondsLeft_; }
  bool running() const { return timer_ && timer_->active(); }

  // Back to 60 s, counting down again.
  void start();
  // Stops counting where it is.
  void stop();

  // Whole minutes, ":", the seconds on two digits: 60 gives "1:00", 5 "0:05".
  static QString format(int seconds);

 Q_SIGNALS:
  void secondsLeftChanged();

 private:
  void tick();

  int secondsLeft_ = kWaitSeconds;
  std::unique_ptr<Timer> timer_;
};

}  // namespace qel
