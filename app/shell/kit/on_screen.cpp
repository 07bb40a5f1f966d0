/*
 * Tracks whether an item is seen by listening to the item's effective visibility, its window
 * changes and that window's visibility. update recomputes the flag and signals only when it
 * changes.
 */
#include "app/shell/kit/on_screen.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace qel {
namespace {

QQuickItem* nearestItem(QObject* object) {
  for (; object != nullptr; object = object->parent())
    if (auto* item = qobject_cast<QQuickItem*>(object)) return item;
  return nullptr;
}

bool shown(const QWindow* window) {
  if (window == nullptr || !window->isVisible()) return false;
  const QWindow::Visibility visibility = window->visibility();
  return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

}  // namespace

OnScreenAttached::OnScreenAttached(QObject* attachee)
    : QObject(attachee), item_(nearestItem(attachee)) {
  if (item_ == nullptr) return;
  connect(item_, &QQuickItem::visibleChanged, this, &OnScreenAttached::update);
  connect(item_, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
    follow(window);
    update();
  });
  follow(item_->window());
  update();
}

void OnScreenAttached::follow(QQuickWindow* window) {
  // Drops the previous window's connection, so an old window no longer drives update.
  disconnect(windowShown_);
  window_ = window;
  if (window != nullptr)
    windowShown_ = connect(window, &QWindow::visibilityChanged, this, &OnScreenAttached::update);
}

void OnScreenAttached::update() {
  const bool now = item_ != nullptr && item_->isVisible() && shown(window_);
  if (now == visible_) return;
  visible_ = now;
  Q_EMIT visibleChanged();
}

}  // namespace qel
