// The application's hold on the host's window, the view's own surface: its
// minimum size, and the desktop window the main screen listens to. A close
// request, and the system's request to end the program, while closing is
// prevented go to the listeners; otherwise, and at destroy, the close takes
// the host's own road (which ends the program).
#pragma once

#include <QObject>
#include <QPointer>

#include "app/services/platform/desktop_window.h"
#include "app/services/platform/listener_list.h"

class QQuickWindow;

namespace qel {

class WindowController : public QObject, public DesktopWindow {
 public:
  // Without a window until attach(); until then every call does nothing.
  WindowController() = default;
  explicit WindowController(QQuickWindow& window);
  ~WindowController() override;

  void attach(QQuickWindow& window);

  // In logical pixels, which Qt scales by the screen's device pixel ratio
  // itself; the host keeps the same floor through DPI changes.
  void setMinimumSize(int width, int height);

  void addListener(WindowListener* listener) override;
  void removeListener(WindowListener* listener) override;
  void setPreventClose(bool prevent) override;
  void hide() override;
  void minimize() override;
  void show() override;
  void focus() override;
  void destroy() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QQuickWindow> window_;
  ListenerList<WindowListener> listeners_;
  bool preventClose_ = false;
  bool minimized_ = false;
};

}  // namespace qel
