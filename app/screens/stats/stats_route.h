// The statistics page as a route; its back chevron and its "ПОДКЛЮЧИТЬСЯ"
// close it.
#pragma once

#include "app/shell/navigator/route.h"

namespace qel {

class RouteTable;
class StatsService;

RouteSpec statsRoute(StatsService& service);
// kStatsRoute, on the service its MenuRouteArguments name.
void addStatsRoute(RouteTable& table);

}  // namespace qel
