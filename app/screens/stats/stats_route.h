// The statistics page as a route; its back chevron and its "ПОДКЛЮЧИТЬСЯ"
// close it.
#pragma once

#include "app/shell/navigator/route.h"

namespace qel {

class StatsService;

RouteSpec statsRoute(StatsService& service);

}  // namespace qel
