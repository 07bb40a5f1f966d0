#include "app/screens/stats/stats_route.h"

#include <memory>

#include "app/screens/stats/stats_screen.h"

namespace qel {

RouteSpec statsRoute(StatsService& service) {
  return RouteSpec::page(QStringLiteral("stats"), QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/stats/StatsScreen.qml")),
                         std::make_unique<StatsScreen>(service));
}

}  // namespace qel
