/*
 * Opens the sheets and pages around the main screen through the navigator and manages the
 * full-screen connectivity overlay. The actions handed to pages hold a weak_ptr to the controller
 * or a QPointer to this object, so a tap after either is gone does nothing. _onConnectivityChanged
 * runs on each change of the API connectivity notifier and then dismisses the overlay, holds a
 * noInternet state back while the tunnel is active (a single-shot timer re-runs it at the
 * deadline), or shows an overlay. overlayRoute_ and overlayState_ record the pushed overlay;
 * noInternetSince_ and noInternetEscapeTimer_ record the hold-back.
 */
#include "app/screens/main/main_surfaces.h"

#include <QPointer>

#include "app/screens/main/connection_controller.h"
#include "app/screens/main/server_switch_loop.h"
#include "app/screens/main/subscription_state.h"
#include "app/services/api/api_client.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/route_table.h"
#include "app/widgets/failure_sheets/failure_sheet_model.h"

namespace qel {
namespace {

// The duration is truncated, so 1.9 s logs and compares as 1.
int64_t wholeSeconds(std::chrono::microseconds elapsed) {
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace

MainSurfaces::MainSurfaces(SurfaceSetup setup, std::shared_ptr<ConnectionController> controller)
    : navigator_(setup.navigator),
      api_(setup.api),
      pages_(std::move(setup.pages)),
      serverOverrideEnabled_(setup.serverOverrideEnabled),
      openServerSelector_(std::move(setup.openServerSelector)),
      retryAfterOverlay_(std::move(setup.retryAfterOverlay)),
      openSupportSite_(std::move(setup.openSupportSite)),
      controller_(std::move(controller)) {
  // The connection is made with this object as the receiver, so Qt drops it when this object is
  // destroyed.
  connect(&api_.connectivity(), &ConnectivityNotifier::changed, this,
          &MainSurfaces::_onConnectivityChanged);
}

MainSurfaces::~MainSurfaces() = default;

std::function<void()> MainSurfaces::connectAction() const {
  return [weak = std::weak_ptr<ConnectionController>(controller_)] {
    // Starts the controller's connect coroutine in the background; the text labels the spawned
    // task.
    if (auto controller = weak.lock()) spawn(controller->_connect(), "MAIN connect from a sheet");
  };
}

std::function<void()> MainSurfaces::chooseServerAction() const {
  // Returns an empty function when server override is disabled. The const_cast is needed because
  // QPointer requires a non-const object.
  if (!serverOverrideEnabled_) return {};
  return [self = QPointer<MainSurfaces>(const_cast<MainSurfaces*>(this))] {
    if (self && self->controller_->subscription()->present() && self->openServerSelector_)
      self->openServerSelector_();
  };
}

void MainSurfaces::showConnectionError() {
  // openSupportSite_ is passed on as it is and may be empty.
  navigator_.push(connectionErrorSheet({{QStringLiteral("chooseServer"), chooseServerAction()},
                                        {QStringLiteral("reconnect"), connectAction()},
                                        {QStringLiteral("support"), openSupportSite_}}));
}

void MainSurfaces::showManualModeError() {
  auto automatic = [weak = std::weak_ptr<ConnectionController>(controller_)] {
    // Straight to the automatic choice: the availability cache stays.
    if (auto controller = weak.lock()) controller->switchLoop()->useAutomaticServer();
  };
  navigator_.push(manualModeErrorSheet({{QStringLiteral("automaticServer"), automatic},
                                        {QStringLiteral("otherServer"), chooseServerAction()}}));
}

void MainSurfaces::showServerBlockedScreen() {
  // Without a pages factory, no blocked page is shown.
  if (!pages_) return;
  const std::string state = tunnelState();
  if (state == "CONNECTED" || state == "CONNECTING") {
    consoleLine("[MAIN] Suppressing ServerBlockedScreen: active or connecting");
    return;
  }
  // If the last disconnect was fewer than kBlockedAfterDisconnect whole seconds ago, the page is
  // suppressed; with no recorded disconnect, the check is skipped.
  if (const auto left = controller_->lastDisconnectAt()) {
    const int64_t seconds = wholeSeconds(Scheduler::current().now() - *left);
    if (seconds < kBlockedAfterDisconnect.count()) {
      consoleLine("[MAIN] Suppressing ServerBlockedScreen: too soon after disconnect (" +
                  std::to_string(seconds) + "s)");
      return;
    }
  }
  // The page's buttons close the page itself, by the id it gets below.
  auto page = std::make_shared<RouteId>(0);
  QPointer<Navigator> navigator(&navigator_);
  const std::function<void()> connect = connectAction();
  // The lambdas capture the shared id before push returns it, and the id is filled in right after.
  // The QPointer makes a tap after the navigator is gone a no-op.
  auto closePage = [navigator, page] {
    if (navigator) navigator->close(*page);
  };
  // The page is closed before the connect starts.
  auto onRetry = [closePage, connect] {
    closePage();
    connect();
  };
  // The subscription reload is spawned, not awaited, so the connect starts at once without waiting
  // for it.
  auto onChangedConnection = [closePage, connect,
                              weak = std::weak_ptr<ConnectionController>(controller_)] {
    closePage();
    if (auto controller = weak.lock())
      spawn(controller->subscription()->_loadSubscription(), "MAIN subscription after a change");
    connect();
  };
  *page = navigator_.push(_blockedScreen(ShellBlockedKind::connectFailed, onRetry, onChangedConnection));
}

// Dereferences pages_ without a check; each caller returns early when it is null.
RouteSpec MainSurfaces::_blockedScreen(ShellBlockedKind kind, std::function<void()> onRetry,
                                       std::function<void()> onChangedConnection) {
  return pages_->blockedPage(kind, std::move(onRetry), std::move(onChangedConnection));
}

void MainSurfaces::replaceWithLogin() {
  // pushRemovingAll clears the whole stack, so back navigation cannot return to the main screen.
  navigator_.pushRemovingAll(navigator_.table().build(QString::fromLatin1(RouteTable::kLogin)));
}

// Connectivity overlay -------------------------------------------------------

std::string MainSurfaces::tunnelState() const { return controller_->status().state; }

bool MainSurfaces::busy() const { return controller_->busy(); }

void MainSurfaces::connectivityLog(const std::string& text) const {
  DebugLogService::instance().log("CONNECTIVITY", text);
}

void MainSurfaces::_onConnectivityChanged() {
  const ApiConnectivityState s = api_.connectivity().value();
  const std::string t = tunnelState();
  const bool active = t == "CONNECTED" || t == "CONNECTING";
  // A working API, directly or through the whitelist, ends any overlay and any hold-back.
  if (s == ApiConnectivityState::ok || s == ApiConnectivityState::usingWhitelist) {
    dismissConnectivityOverlay();
    clearNoInternetEscape();
    return;
  }
  // While the tunnel is up or connecting, a blocked API is left to the tunnel's own health checks,
  // and no overlay is shown.
  if (active && s != ApiConnectivityState::noInternet) {
    dismissConnectivityOverlay();
    clearNoInternetEscape();
    consoleLine("[MAIN] API blocked while tunnel=" + t +
                " → native health owns diagnosis/replace (no Sorn force-disconnect)");
    return;
  }
  if (active) {
    // During a connect, a disconnect or the switch loop, the hold-back is reset and restarts on
    // the next event.
    if (busy()) {
      dismissConnectivityOverlay();
      clearNoInternetEscape();
      return;
    }
    const TimePoint now = Scheduler::current().now();
    // Only the first noInternet event sets the start, so repeated events measure from it.
    if (!noInternetSince_) {
      connectivityLog("noInternet suppressStart tunnel=" + t);
      noInternetSince_ = now;
    }
    const auto elapsed = now - *noInternetSince_;
    const int64_t seconds = wholeSeconds(elapsed);
    // The timer is re-armed for the time that is left, so the deadline is still reached if no
    // further event arrives. After 20 s of a hold-back H, it fires in H − 20 s.
    if (elapsed < kNoInternetHoldBack) {
      dismissConnectivityOverlay();
      noInternetEscapeTimer_.reset();
      const auto left = std::chrono::duration_cast<Millis>(kNoInternetHoldBack - elapsed);
      noInternetEscapeTimer_ = Scheduler::current().singleShot(left, [self = QPointer<MainSurfaces>(this)] {
        if (self) self->_onConnectivityChanged();
      });
      consoleLine("[MAIN] noInternet while tunnel=" + t + " — suppressing (" + std::to_string(seconds) +
                  "s/60s) before escape hatch");
      return;
    }
    consoleLine("[MAIN] noInternet persisted " + std::to_string(seconds) + "s while tunnel=" + t +
                " — releasing NoInternetScreen (escape hatch)");
    connectivityLog("noInternet released after=" + std::to_string(seconds) + "s");
  }
  // This is reached when the tunnel is inactive, or after the hold-back has run out.
  if (busy()) {
    dismissConnectivityOverlay();
    return;
  }
  _showConnectivityOverlay(s);
}

void MainSurfaces::_showConnectivityOverlay(ApiConnectivityState state) {
  if (!pages_) return;
  // The same state already on screen is not pushed again, so repeated events do not stack
  // overlays.
  if (overlayRoute_ && overlayState_ == state && navigator_.isActive(*overlayRoute_)) return;
  dismissConnectivityOverlay();
  const auto retry = [self = QPointer<MainSurfaces>(this)] {
    if (self && self->retryAfterOverlay_) self->retryAfterOverlay_();
  };
  RouteSpec spec;
  switch (state) {
    case ApiConnectivityState::noInternet:
      spec = pages_->noInternetPage(retry);
      break;
    case ApiConnectivityState::regularBlocked:
      spec = _blockedScreen(ShellBlockedKind::blocked, retry, retry);
      break;
    case ApiConnectivityState::whitelistBlocked:
      spec = _blockedScreen(ShellBlockedKind::whitelistBlocked, retry, retry);
      break;
    // States without an overlay push nothing. The earlier dismiss has already cleared any previous
    // overlay.
    default:
      return;
  }
  // The name and kind are set after the page is built, so every overlay is identified the same way
  // and is shown as a full-screen dialog.
  spec.name = QString::fromLatin1(kOverlayRoute);
  spec.kind = Route::FullScreenDialog;
  overlayState_ = state;
  overlayRoute_ = navigator_.push(std::move(spec));
}

void MainSurfaces::dismissConnectivityOverlay() {
  if (!overlayRoute_) return;
  // The route may already have been closed elsewhere, so it is removed only if active, but the
  // record is cleared either way.
  if (navigator_.isActive(*overlayRoute_)) navigator_.remove(*overlayRoute_);
  overlayRoute_.reset();
  overlayState_.reset();
}

void MainSurfaces::clearNoInternetEscape() {
  // Logs only if a hold-back had started.
  if (noInternetSince_) {
    const int64_t seconds = wholeSeconds(Scheduler::current().now() - *noInternetSince_);
    connectivityLog("noInternet suppressCleared after=" + std::to_string(seconds) + "s");
  }
  noInternetSince_.reset();
  noInternetEscapeTimer_.reset();
}

}  // namespace qel
