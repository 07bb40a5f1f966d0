#include "support/view_harness/frame_watch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickWindow>

namespace qel::testing {

FrameWatch::Driver::Driver() {
  tick_.setInterval(16);
  tick_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] { advance(); });
}

void FrameWatch::Driver::start() {
  QAnimationDriver::start();
  tick_.start();
}

void FrameWatch::Driver::stop() {
  tick_.stop();
  QAnimationDriver::stop();
}

FrameWatch::FrameWatch(QQuickWindow& window) : window_(window) {
  driver_.install();
  counting_ = QObject::connect(&window_, &QQuickWindow::frameSwapped, [this] { ++frames_; });
}

FrameWatch::~FrameWatch() {
  QObject::disconnect(counting_);
  driver_.uninstall();
}

bool FrameWatch::waitUntilStill(std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (driver_.isRunning() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (driver_.isRunning()) return false;
  // A window that is not exposed draws nothing, so no frame is on its way.
  if (!window_.isExposed()) return true;
  // A frame the last step asked for may still be on its way, and the
  // animation that has just stopped may yet ask for one: each of two frames
  // asked for now joins whatever is pending, and once both are drawn
  // nothing is.
  for (int round = 0; round < 2; ++round) {
    const int before = frames_;
    window_.update();
    while (frames_ == before && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !driver_.isRunning();
}

bool FrameWatch::drawsAFrame(std::chrono::milliseconds limit) {
  const int before = frames_;
  QDeadlineTimer deadline(limit);
  while (frames_ == before && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return frames_ != before;
}

int FrameWatch::framesOver(std::chrono::milliseconds span) {
  const int before = frames_;
  QDeadlineTimer deadline(span);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return frames_ - before;
}

}  // namespace qel::testing
