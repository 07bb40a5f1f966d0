// What a window draws while nothing should change. The watch drives every
// animation of the process from a driver of its own (real time, one tick
// per 16 ms), so it knows when the last one has stopped; and it counts the
// frames the window renders.
#pragma once

#include <QAnimationDriver>
#include <QTimer>

#include <chrono>

#include "support/hang_guard/hang_guard.h"

class QQuickWindow;

namespace qel::testing {

class FrameWatch {
 public:
  explicit FrameWatch(QQuickWindow& window);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  // Turns the event loop until no animation runs and the last frame asked
  // for is drawn; false when an animation still runs after `limit` (a
  // looping one never stops).
  bool waitUntilStill(std::chrono::milliseconds limit = kHangGuard);
  bool animating() const { return driver_.isRunning(); }
  // The frames rendered since the watch began.
  int frames() const { return frames_; }
  // The frames the window renders while the event loop turns for `span`.
  int framesOver(std::chrono::milliseconds span);
  // Turns the event loop until the window renders a frame unasked; false
  // when none comes within `limit`.
  bool drawsAFrame(std::chrono::milliseconds limit = kHangGuard);

 private:
  class Driver : public QAnimationDriver {
   public:
    Driver();

   protected:
    void start() override;
    void stop() override;

   private:
    QTimer tick_;
  };

  QQuickWindow& window_;
  Driver driver_;
  int frames_ = 0;
  QMetaObject::Connection counting_;
};

}  // namespace qel::testing
