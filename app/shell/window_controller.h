// The application's hold on the host's window, the view's own surface.
#pragma once

class QQuickWindow;

namespace qel {

class WindowController {
 public:
  explicit WindowController(QQuickWindow& window);

  // In logical pixels, which Qt scales by the screen's device pixel ratio
  // itself; the host keeps the same floor through DPI changes.
  void setMinimumSize(int width, int height);

 private:
  QQuickWindow& window_;
};

}  // namespace qel
