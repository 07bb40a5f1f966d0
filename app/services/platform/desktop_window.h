// The application's side of the host's window: its close, minimise and focus
// events, and what the main screen does with it. The window controller
// serves it on the real window; tests use a recording stand-in.
#pragma once

namespace qel {

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}
  // A close request while closing is prevented.
  virtual void onWindowClose() {}
  // The system asks the program to end, while closing is prevented.
  virtual void onWindowEndRequest() {}
};

class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;

  virtual void addListener(WindowListener* listener) = 0;
  virtual void removeListener(WindowListener* listener) = 0;

  // While on, a close request reaches the listeners instead of closing.
  virtual void setPreventClose(bool prevent) = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  // Shown in its normal state and raised.
  virtual void show() = 0;
  virtual void focus() = 0;
  // Closes for good: the program ends through the host's own road.
  virtual void destroy() = 0;
};

}  // namespace qel
