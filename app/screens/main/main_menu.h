// The main screen's menu button: the menu drawer over the root navigator,
// with the screen's days, providers and callbacks.
#pragma once

#include <functional>

namespace qel {

class ApiClient;
class MainScreenController;
class Navigator;

// For MainScreenSetup::openMenu. The drawer's callbacks reach the screen
// only while it lives; the profile is reloaded when the drawer closes,
// however it closes.
std::function<void(MainScreenController&)> menuDrawerOpener(Navigator& navigator, ApiClient& api);

}  // namespace qel
