// The "/main" route: the main screen's view model over the connection
// controller, which outlives every view of it.
#pragma once

#include <memory>

#include "app/screens/main/main_screen_model.h"
#include "app/shell/navigator/route.h"

namespace qel {

class ConnectionController;
class RouteTable;

// Refreshed on every change the controller, its switch loop, checks and
// subscription announce. The menu drawer, the server selector and the
// availability page are not offered yet.
std::unique_ptr<MainScreenModel> mainScreenModel(std::shared_ptr<ConnectionController> controller);

RouteSpec mainRoute(std::shared_ptr<ConnectionController> controller);

void addMainRoute(RouteTable& table, std::shared_ptr<ConnectionController> controller);

}  // namespace qel
