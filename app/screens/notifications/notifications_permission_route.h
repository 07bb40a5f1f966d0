// The "/notifications-permission" route: the prompt, which gives way to
// "/main" when answered.
#pragma once

#include "app/shell/navigator/route.h"

namespace qel {

class Navigator;
class PushService;

RouteSpec notificationsPermissionRoute(Navigator& navigator, PushService& push);

// Registers the builder in the navigator's table.
void addNotificationsPermissionRoute(Navigator& navigator, PushService& push);

}  // namespace qel
