// What the connection logic shows the user when something fails, and the
// sign-in route it leaves to. The main screen's view implements it while it
// is shown; the logic never touches a route or a sheet directly.
#pragma once

namespace qel {

class FailureSurfaces {
 public:
  virtual ~FailureSurfaces() = default;

  // After a failed connect with the automatic choice, and after the tunnel
  // monitor gave the tunnel up for its reconnect rate limit.
  virtual void showConnectionError() = 0;
  // After a failed connect with a region chosen.
  virtual void showManualModeError() = 0;
  // After a connect the engine failed for a network reason (automatic
  // choice); the page applies its own suppression rules.
  virtual void showServerBlockedScreen() = 0;
  // The tunnel reached the connected state: no overlay and no held-back
  // no-internet report stay.
  virtual void dismissConnectivityOverlay() = 0;
  virtual void clearNoInternetEscape() = 0;
  // The tokens are gone: "/login" replaces the main screen.
  virtual void replaceWithLogin() = 0;
};

}  // namespace qel
