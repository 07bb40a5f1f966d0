/*
 * Wraps the attached Quick window for the desktop-window interface. It forwards show, hide,
 * minimise, focus and minimum size to the window, and turns the window's activation and minimised
 * changes into listener calls. An event filter on the window intercepts close events and the
 * host's end-request event only while closing is prevented, and hands them to the listeners
 * instead. destroy lifts the prevention first, so its close passes through. Calls made before
 * attach() do nothing.
 */
#include "app/shell/window_controller.h"

#include <QEvent>
#include <QQuickWindow>

#include "uiengine/uiengine.h"

namespace qel {

WindowController::WindowController(QQuickWindow& window) { attach(window); }

void WindowController::attach(QQuickWindow& window) {
  // Re-attaching drops the filter and every connection to the previous window, so that window no
  // longer reports to the listeners.
  if (window_) {
    window_->removeEventFilter(this);
    disconnect(window_, nullptr, this, nullptr);
  }
  window_ = &window;
  // Installed after the host's own filter, so this one sees a close first.
  window.installEventFilter(this);
  connect(&window, &QWindow::activeChanged, this, [this] {
    if (!window_) return;
    if (window_->isActive())
      listeners_.tell([](WindowListener& l) { l.onWindowFocus(); });
    else
      listeners_.tell([](WindowListener& l) { l.onWindowBlur(); });
  });
  connect(&window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
    const bool minimized = state == Qt::WindowMinimized;
    // Only entering or leaving the minimised state notifies: going from maximised to normal
    // changes the state but not minimized_, so no restore is told.
    if (minimized == minimized_) return;
    minimized_ = minimized;
    if (minimized)
      listeners_.tell([](WindowListener& l) { l.onWindowMinimize(); });
    else
      listeners_.tell([](WindowListener& l) { l.onWindowRestore(); });
  });
}

WindowController::~WindowController() {
  if (window_) window_->removeEventFilter(this);
}

void WindowController::setMinimumSize(int width, int height) {
  if (window_) window_->setMinimumSize(QSize(width, height));
}

void WindowController::addListener(WindowListener* listener) { listeners_.add(listener); }

void WindowController::removeListener(WindowListener* listener) { listeners_.remove(listener); }

void WindowController::setPreventClose(bool prevent) { preventClose_ = prevent; }

void WindowController::hide() {
  if (window_) window_->hide();
}

void WindowController::minimize() {
  if (window_) window_->showMinimized();
}

void WindowController::show() {
  if (!window_) return;
  window_->showNormal();
  window_->raise();
}

void WindowController::focus() {
  if (window_) window_->requestActivate();
}

void WindowController::destroy() {
  // Cleared first, because otherwise the filter would swallow this close and only tell the
  // listeners.
  preventClose_ = false;
  if (window_) window_->close();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_.data() || !preventClose_) return false;
  if (event->type() == QEvent::Close) {
    event->ignore();
    listeners_.tell([](WindowListener& l) { l.onWindowClose(); });
    return true;
  }
  // Not taken while closing is allowed: the host then closes the window.
  if (event->type() == QEvent::Type(UIE_END_REQUEST_EVENT)) {
    event->accept();
    listeners_.tell([](WindowListener& l) { l.onWindowEndRequest(); });
    return true;
  }
  return false;
}

}  // namespace qel
