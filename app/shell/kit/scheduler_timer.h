// A one-shot QML timer on the application's Scheduler, so that the kit's
// delays follow virtual time in tests. It stops when it is destroyed: a
// timer of a view that is gone never fires.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "app/services/async/scheduler.h"

namespace qel {

class SchedulerTimer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)

 public:
  explicit SchedulerTimer(QObject* parent = nullptr);
  ~SchedulerTimer() override;

  int interval() const { return interval_; }
  void setInterval(int milliseconds);
  bool running() const;

  // Starts the countdown anew; `triggered` follows after `interval` ms.
  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();

 Q_SIGNALS:
  void intervalChanged();
  void runningChanged();
  void triggered();

 private:
  int interval_ = 0;
  std::unique_ptr<Timer> timer_;
};

}  // namespace qel
