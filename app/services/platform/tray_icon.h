// The system-tray icon with its context menu. The tray controller serves it
// with the desktop's tray; tests use a recording stand-in.
#pragma once

#include <QString>

#include <vector>

namespace qel {

class TrayListener {
 public:
  virtual ~TrayListener() = default;
  virtual void onTrayMenuItemClick(const QString& key) = 0;
};

struct TrayMenuItem {
  // Empty for a separator.
  QString key;
  QString label;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  virtual void addListener(TrayListener* listener) = 0;
  virtual void removeListener(TrayListener* listener) = 0;

  // Shows the icon with its tooltip and menu; throws std::runtime_error when
  // the desktop has no tray or the icon file cannot be read.
  virtual void init(const QString& iconPath, const QString& toolTip,
                    const std::vector<TrayMenuItem>& menu) = 0;
  // The icon is shown, so a window hidden to the tray can come back.
  virtual bool shown() const = 0;
  virtual void destroy() = 0;
};

}  // namespace qel
