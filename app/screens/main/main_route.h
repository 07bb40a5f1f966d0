// The "/main" route: the main screen's view model over the connection
// controller, with the screen's controller inside it.
#pragma once

#include <memory>

#include "app/screens/main/main_screen_controller.h"
#include "app/screens/main/main_screen_model.h"
#include "app/shell/navigator/route.h"

namespace qel {

class ConnectionController;
class RouteTable;

// Refreshed on every change the controller, its switch loop, checks and
// subscription announce. Connect, disconnect, the server switch and the
// subscription's sheets go to the controller; the screen's own taps (server
// selector, menu, availability page) come in `screenActions`.
std::unique_ptr<MainScreenModel> mainScreenModel(std::shared_ptr<ConnectionController> controller,
                                                 MainScreenActions screenActions = {});

RouteSpec mainRoute(MainScreenSetup setup);

// Every build of "/main" makes a new main screen with its own connection
// controller.
void addMainRoute(RouteTable& table, MainScreenSetup setup);

}  // namespace qel
