/*
 * Builds the failure pages' routes with the server-blocked and no-internet screens' own route
 * builders. The navigator, the backend client and whether the change-connection option shows are
 * all fixed at construction.
 */
#include "app/screens/main/routed_failure_pages.h"

#include "app/screens/no_internet/no_internet_screen_state.h"
#include "app/screens/server_blocked/server_blocked_routes.h"

namespace qel {

RoutedFailurePages::RoutedFailurePages(Navigator& navigator, ApiClient& api, bool showChangeConnection)
    : navigator_(navigator), api_(api), showChangeConnection_(showChangeConnection) {}

RouteSpec RoutedFailurePages::blockedPage(ShellBlockedKind kind, std::function<void()> onRetry,
                                          std::function<void()> onChangedConnection) {
  ServerBlockedScreenState::Setup setup;
  setup.onRetry = std::move(onRetry);
  setup.onChangedConnection = std::move(onChangedConnection);
  // A failed connect reads like any other block.
  setup.mode = kind == ShellBlockedKind::whitelistBlocked ? ServerBlockedMode::whitelistBlocked
                                                          : ServerBlockedMode::blocked;
  setup.showChangeConnection = showChangeConnection_;
  // The callbacks are moved into the setup, so each call needs its own onRetry and
  // onChangedConnection.
  return serverBlockedRoute(navigator_, api_, std::move(setup));
}

RouteSpec RoutedFailurePages::noInternetPage(std::function<void()> onRetry) {
  return noInternetRoute(std::move(onRetry));
}

}  // namespace qel
