// The tray icon on the desktop's system tray (QSystemTrayIcon), with its
// context menu on a right click. Without a tray host (offscreen, a bare X
// server, many desktops) init fails and nothing is shown; the menu is still
// built, so what it would offer can be read.
#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include "app/services/platform/listener_list.h"
#include "app/services/platform/tray_icon.h"

class QMenu;
class QSystemTrayIcon;

namespace qel {

class TrayController : public QObject, public TrayIcon {
  Q_OBJECT

 public:
  explicit TrayController(QObject* parent = nullptr);
  ~TrayController() override;

  void addListener(TrayListener* listener) override;
  void removeListener(TrayListener* listener) override;
  void init(const QString& iconPath, const QString& toolTip,
            const std::vector<TrayMenuItem>& menu) override;
  bool shown() const override;
  void destroy() override;

  // The context menu of the last init; null before one.
  QMenu* menu() const { return menu_.get(); }

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  ListenerList<TrayListener> listeners_;
};

}  // namespace qel
