/*
 * Builds the system-tray icon with its context menu and tells each listener the key of a clicked
 * item. The menu is built before the tray checks, so after a failed init it can still be read.
 */
#include "app/services/platform/tray_controller.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace qel {

TrayController::TrayController(QObject* parent) : QObject(parent) {}

TrayController::~TrayController() { destroy(); }

void TrayController::addListener(TrayListener* listener) { listeners_.add(listener); }

void TrayController::removeListener(TrayListener* listener) { listeners_.remove(listener); }

void TrayController::init(const QString& iconPath, const QString& toolTip,
                          const std::vector<TrayMenuItem>& menu) {
  // The old icon goes first, so it never holds the menu that is replaced next.
  destroy();
  // The icon's menu is a widget.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::runtime_error("no system tray is available");
  menu_ = std::make_unique<QMenu>();
  for (const TrayMenuItem& item : menu) {
    if (item.key.isEmpty()) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(item.label);
    action->setObjectName(item.key);
    const QString key = item.key;
    // The key is copied into the lambda, since the item it came from may not outlive the click.
    connect(action, &QAction::triggered, this, [this, key] {
      listeners_.tell([&key](TrayListener& l) { l.onTrayMenuItemClick(key); });
    });
  }
  const QIcon image(iconPath);
  // A null icon, or one with no sizes, means the file could not be read.
  if (image.isNull() || image.availableSizes().isEmpty())
    throw std::runtime_error("cannot read the tray icon " + iconPath.toStdString());
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    throw std::runtime_error("no system tray is available");
  icon_ = std::make_unique<QSystemTrayIcon>(image);
  icon_->setToolTip(toolTip);
  icon_->setContextMenu(menu_.get());
  icon_->show();
}

bool TrayController::shown() const { return icon_ && icon_->isVisible(); }

void TrayController::destroy() {
  if (icon_) {
    icon_->hide();
    icon_.reset();
  }
}

}  // namespace qel
