#include "app/shell/window_controller.h"

#include <QQuickWindow>

namespace qel {

WindowController::WindowController(QQuickWindow& window) : window_(window) {}

void WindowController::setMinimumSize(int width, int height) {
  window_.setMinimumSize(QSize(width, height));
}

}  // namespace qel
