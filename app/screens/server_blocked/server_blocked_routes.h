// The routes of the server-blocked page and of its change-connection
// sheet, for the main screen's failure surfaces to push.
#pragma once

#include <functional>

#include "app/screens/server_blocked/server_blocked_screen_state.h"
#include "app/shell/navigator/route.h"

namespace qel {

inline constexpr const char* kServerBlockedRouteName = "server-blocked";
inline constexpr const char* kChangeConnectionRouteName = "change-connection";

// A full page without a way back of its own: Escape and back keep it; only
// its callbacks' owner removes it (keep the id push() answers). The
// connectivity overlay pushes the same spec under its own name and kind.
RouteSpec serverBlockedRoute(Navigator& navigator, ApiClient& apiClient, ServerBlockedScreenState::Setup setup);

// The sheet alone; `onApplied` runs once, after the client took the address.
RouteSpec changeConnectionRoute(ApiClient& apiClient, std::function<void()> onApplied);

}  // namespace qel
