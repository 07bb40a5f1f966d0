// What the main screen shows when something fails: the two error sheets
// after a failed connect, the server-blocked page after a network failure,
// and the connectivity overlay that follows the backend client's view of
// reachability (a no-internet report held back for up to 60 s while a
// tunnel is up or starting). The connection controller reaches it through
// FailureSurfaces while the screen is shown.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/screens/main/failure_pages.h"
#include "app/screens/main/failure_surfaces.h"
#include "app/services/api/connectivity_state.h"
#include "app/services/async/scheduler.h"
#include "app/shell/navigator/route.h"

namespace qel {

class ApiClient;
class ConnectionController;
class Navigator;

struct SurfaceSetup {
  // The main screen's navigator, which is also the root navigator.
  Navigator& navigator;
  ApiClient& api;
  // Null while no page builders are given: the blocked page and the overlay
  // then show nothing.
  std::shared_ptr<FailurePages> pages;
  bool serverOverrideEnabled = true;
  // The screen's server selector (it checks the subscription itself).
  std::function<void()> openServerSelector;
  // The overlay pages' retry: reload the subscription and the profile.
  std::function<void()> retryAfterOverlay;
  std::function<void()> openSupportSite;
};

class MainSurfaces : public QObject, public FailureSurfaces {
  Q_OBJECT

 public:
  static constexpr const char* kOverlayRoute = "/connectivity_overlay";
  static constexpr Millis kNoInternetHoldBack{60000};
  static constexpr std::chrono::seconds kBlockedAfterDisconnect{5};

  // Listens to the backend client's connectivity from now on.
  MainSurfaces(SurfaceSetup setup, std::shared_ptr<ConnectionController> controller);
  ~MainSurfaces() override;

  void showConnectionError() override;
  void showManualModeError() override;
  void showServerBlockedScreen() override;
  void dismissConnectivityOverlay() override;
  void clearNoInternetEscape() override;
  void replaceWithLogin() override;

  void _onConnectivityChanged();
  void _showConnectivityOverlay(ApiConnectivityState state);

  std::optional<RouteId> overlayRoute() const { return overlayRoute_; }
  std::optional<ApiConnectivityState> overlayState() const { return overlayState_; }
  bool holdingBack() const { return noInternetSince_.has_value(); }

 private:
  RouteSpec _blockedScreen(ShellBlockedKind kind, std::function<void()> onRetry,
                           std::function<void()> onChangedConnection);
  // The controller's operations, reached only while it lives.
  std::function<void()> connectAction() const;
  std::function<void()> chooseServerAction() const;
  void connectivityLog(const std::string& text) const;
  std::string tunnelState() const;
  bool busy() const;

  Navigator& navigator_;
  ApiClient& api_;
  const std::shared_ptr<FailurePages> pages_;
  const bool serverOverrideEnabled_;
  const std::function<void()> openServerSelector_;
  const std::function<void()> retryAfterOverlay_;
  const std::function<void()> openSupportSite_;
  const std::shared_ptr<ConnectionController> controller_;

  std::optional<RouteId> overlayRoute_;
  std::optional<ApiConnectivityState> overlayState_;
  std::optional<TimePoint> noInternetSince_;
  std::unique_ptr<Timer> noInternetEscapeTimer_;
};

}  // namespace qel
