// The host's top-level window. It is a window handle of the UI engine with
// a message procedure; its on-screen surface is the view's window once the
// view is embedded, and the surface's events arrive here as the messages of
// the table below, so that plug-in delegates see them first.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>

#include <string>

#include "host/host_functions.h"
#include "uiengine/uiengine.h"


namespace qel::host {

namespace message {
constexpr uint32_t kDestroy = 0x0002;
constexpr uint32_t kSize = 0x0005;
constexpr uint32_t kActivate = 0x0006;
constexpr uint32_t kClose = 0x0010;
// The system ends the user's session or the program (a logout, a shutdown,
// a termination request).
constexpr uint32_t kEndSession = 0x0016;
// Fonts were installed on or removed from the machine. Qt's
// ApplicationFontChange is not it: that is the application setting its own
// default font, which a system-font reload would undo.
constexpr uint32_t kFontChange = 0x001D;
constexpr uint32_t kGetMinMaxInfo = 0x0024;
constexpr uint32_t kDpiChanged = 0x02E0;
constexpr uint32_t kDwmColorizationColorChanged = 0x0320;
}  // namespace message

class Win32Window : public QObject {
 public:
  Win32Window();
  ~Win32Window() override;

  // Logical origin and size, scaled by the DPI of the screen at the origin.
  bool CreateNativeWindow(const std::string& title, QPoint origin, PixelSize size);
  void SetExitOnClose(bool exit_on_close) { exit_on_close_ = exit_on_close; }
  void EmbedChild(UieWindowHandle child, QQuickWindow* surface);
  PixelSize ClientArea() const { return client_area_; }
  void Reveal();
  void DestroyNativeWindow();
  // The system asks the program to end: the application ends as its own
  // quit does, and without one that takes the request the window closes.
  void RequestEnd() { Dispatch(message::kEndSession); }

  UieWindowHandle window_handle() const { return window_; }
  UieWindowHandle child_handle() const { return child_; }
  QQuickWindow* surface() const { return surface_; }
  PixelSize minimum_size() const { return minimum_size_; }
  uint32_t dpi() const { return dpi_; }
  static int live_windows();

 protected:
  virtual intptr_t HandleWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  virtual bool OnNativeCreated() { return true; }
  virtual void OnNativeDestroyed() {}
  // Sends one message through the procedure, as the system would.
  intptr_t Dispatch(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static bool WindowProcedure(UieWindowHandle window, uint32_t message, uintptr_t wparam,
                              intptr_t lparam, intptr_t* result, void* user_data);
  // True when the application took the request to end.
  bool OfferEndToSurface();
  void FitChild();
  void ApplyMinimumSize();

  UieWindowHandle window_ = 0;
  UieWindowHandle child_ = 0;
  QPointer<QQuickWindow> surface_;
  bool exit_on_close_ = false;
  std::string title_;
  QPoint origin_;
  PixelSize client_area_{0, 0};
  PixelSize minimum_size_{0, 0};
  uint32_t dpi_ = 96;
};

}  // namespace qel::host
