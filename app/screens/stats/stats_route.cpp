/*
 * Builds the statistics page route and registers its builder in the route table.
 */
#include "app/screens/stats/stats_route.h"

#include <memory>

#include "app/screens/stats/stats_screen.h"
#include "app/shell/navigator/route_table.h"
#include "app/widgets/menu_drawer/menu_routes.h"

namespace qel {

RouteSpec statsRoute(StatsService& service) {
  return RouteSpec::page(QString::fromLatin1(kStatsRoute),
                         QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/stats/StatsScreen.qml")),
                         std::make_unique<StatsScreen>(service));
}

void addStatsRoute(RouteTable& table) {
  // The arguments must hold a MenuRouteArguments whose stats pointer is set; it is dereferenced
  // without a check.
  table.add(QString::fromLatin1(kStatsRoute),
            [](const QVariant& arguments) { return statsRoute(*arguments.value<MenuRouteArguments>().stats); });
}

}  // namespace qel
