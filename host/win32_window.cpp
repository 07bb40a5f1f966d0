/*
 * Keeps a native window handle whose procedure routes every message to the virtual
 * HandleWindowMessage. It also keeps an embedded Qt surface whose close, resize, activate and
 * screen-change events the event filter turns into those messages. Creation scales the logical
 * origin and size by the DPI at the origin and then calls OnNativeCreated. Destruction calls
 * OnNativeDestroyed before freeing the handle. A close becomes a destroy message, which frees the
 * native window and, when exit on close is set, quits the event loop.
 */
#include "host/win32_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QScreen>

#include "engine/os/registry.h"
#include "host/system_theme.h"

namespace qel::host {
namespace {

// Counts windows that were constructed and not yet destroyed, for live_windows.
int g_live_windows = 0;

}  // namespace

Win32Window::Win32Window() { ++g_live_windows; }

Win32Window::~Win32Window() {
  --g_live_windows;
  DestroyNativeWindow();
}

int Win32Window::live_windows() { return g_live_windows; }

bool Win32Window::CreateNativeWindow(const std::string& title, QPoint origin, PixelSize size) {
  // Re-creation first tears down the previous handle and whatever the subclass built on it.
  DestroyNativeWindow();
  dpi_ = UieGetDpiForPoint(origin.x(), origin.y());
  const double scale = ScaleForDpi(dpi_);
  // At 144 DPI the origin (10, 10) becomes (15, 15), and 472 x 844 becomes 708 x 1266.
  origin_ = QPoint(ScaleToPhysical(origin.x(), scale), ScaleToPhysical(origin.y(), scale));
  client_area_ = {ScaleToPhysical(size.width, scale), ScaleToPhysical(size.height, scale)};
  title_ = title;
  window_ = UieCreateWindowHandle(&Win32Window::WindowProcedure, this);
  if (window_ == 0) return false;
  return OnNativeCreated();
}

void Win32Window::EmbedChild(UieWindowHandle child, QQuickWindow* surface) {
  child_ = child;
  UieSetParent(child, window_);
  surface_ = surface;
  if (surface_ == nullptr) return;
  surface_->setTitle(QString::fromStdString(title_));
  const double ratio = surface_->devicePixelRatio();
  // The stored geometry is in physical pixels while Qt places windows in device-independent ones,
  // hence the division by the ratio.
  surface_->setPosition(int(origin_.x() / ratio), int(origin_.y() / ratio));
  FitChild();
  ApplyMinimumSize();
  ApplySystemTheme(surface_, tarn::os::Registry::FromEnvironment());
  surface_->installEventFilter(this);
  surface_->requestActivate();
}

void Win32Window::Reveal() {
  if (surface_) surface_->showNormal();
}

void Win32Window::DestroyNativeWindow() {
  OnNativeDestroyed();
  if (window_ != 0) {
    UieDestroyWindowHandle(window_);
    window_ = 0;
  }
}

intptr_t Win32Window::Dispatch(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  intptr_t result = 0;
  WindowProcedure(window_, message, wparam, lparam, &result, this);
  return result;
}

bool Win32Window::WindowProcedure(UieWindowHandle, uint32_t message, uintptr_t wparam,
                                  intptr_t lparam, intptr_t* result, void* user_data) {
  *result = static_cast<Win32Window*>(user_data)->HandleWindowMessage(message, wparam, lparam);
  // Every message is reported as handled, with the handler's value as the result.
  return true;
}

intptr_t Win32Window::HandleWindowMessage(uint32_t message, uintptr_t, intptr_t) {
  switch (message) {
    case message::kClose:
      // Close becomes destroy at once, not through a posted message.
      Dispatch(message::kDestroy);
      return 0;
    case message::kEndSession:
      // When the surface does not accept the end request, a close is posted rather than
      // dispatched, so the teardown runs after this message returns.
      if (!OfferEndToSurface()) UiePostWindowMessage(window_, message::kClose, 0, 0);
      return 0;
    case message::kDestroy:
      // The filter is removed first, so no surface event arrives while the window is torn down.
      if (surface_) surface_->removeEventFilter(this);
      DestroyNativeWindow();
      if (exit_on_close_) QCoreApplication::exit(0);
      return 0;
    case message::kDpiChanged:
      if (surface_ && surface_->screen()) {
        // Physical DPI: the logical DPI times the device pixel ratio.
        dpi_ = uint32_t(surface_->screen()->logicalDotsPerInch() * surface_->devicePixelRatio());
        ApplyMinimumSize();
      }
      return 0;
    case message::kSize:
      return 0;  // the view is the surface itself: it always fills the client area
    case message::kActivate:
      if (surface_) surface_->requestActivate();
      return 0;
    case message::kGetMinMaxInfo:
      ApplyMinimumSize();
      return 0;
    case message::kDwmColorizationColorChanged:
      ApplySystemTheme(surface_, tarn::os::Registry::FromEnvironment());
      return 0;
    default:
      return 0;
  }
}

bool Win32Window::OfferEndToSurface() {
  if (!surface_) return false;
  QEvent request(static_cast<QEvent::Type>(UIE_END_REQUEST_EVENT));
  // The event starts as not accepted, so only a receiver that accepts it makes the result true.
  request.setAccepted(false);
  QCoreApplication::sendEvent(surface_, &request);
  return request.isAccepted();
}

void Win32Window::FitChild() {
  if (!surface_) return;
  const double ratio = surface_->devicePixelRatio();
  surface_->resize(int(client_area_.width / ratio), int(client_area_.height / ratio));
}

void Win32Window::ApplyMinimumSize() {
  // Without a native window the minimum uses 96 DPI, which gives 420 x 640.
  minimum_size_ = MinimumTrackingSize(window_ != 0 ? dpi_ : 96);
  if (!surface_) return;
  const double ratio = surface_->devicePixelRatio();
  surface_->setMinimumSize(QSize(int(minimum_size_.width / ratio),
                                 int(minimum_size_.height / ratio)));
}

bool Win32Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched != surface_.data()) return false;
  switch (event->type()) {
    case QEvent::Close:
      // The surface belongs to the view, which the destroy message frees:
      // that must not happen inside the surface's own event.
      event->ignore();
      UiePostWindowMessage(window_, message::kClose, 0, 0);
      return true;
    case QEvent::Resize:
      Dispatch(message::kSize);
      return false;
    case QEvent::WindowActivate:
      Dispatch(message::kActivate);
      return false;
    case QEvent::ScreenChangeInternal:
      Dispatch(message::kDpiChanged);
      return false;
    default:
      return false;
  }
}

}  // namespace qel::host
