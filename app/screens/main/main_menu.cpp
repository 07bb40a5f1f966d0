/*
 * Builds the opener that the main screen's menu button calls. Each call fills a drawer setup from
 * the screen's subscription and providers and from the process-wide profile and stats services. It
 * then pushes the drawer on the root navigator and reloads the profile once the drawer's result
 * arrives. Every callback holds a QPointer to the screen, so a tap after the screen is gone does
 * nothing. The drawer's route id is shared between the push and the logout callback, so logout can
 * close the drawer first.
 */
#include "app/screens/main/main_menu.h"

#include <QPointer>

#include <memory>

#include "app/screens/main/main_screen_controller.h"
#include "app/screens/main/subscription_state.h"
#include "app/services/async/spawn.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/stats/stats_service.h"
#include "app/shell/navigator/navigator.h"
#include "app/widgets/menu_drawer/menu_drawer.h"

namespace qel {
namespace {

using Screen = QPointer<MainScreenController>;

// Named coroutines, not lambdas: GCC 12 mishandles the lifetime of lambda
// coroutines.
QCoro::Task<void> refreshProfile(Screen screen) {
  // A screen destroyed while the drawer stood skips the reload instead of calling into a freed
  // object.
  if (screen) co_await screen->_loadUserProfile();
}

// The debug page waits for the whole reconnect before it says so.
QCoro::Task<void> reconnectForConfigOverride(Screen screen) {
  if (!screen) co_return;
  // Held by shared_ptr so the controller stays alive through the awaited reconnect even if the
  // screen goes meanwhile.
  const std::shared_ptr<ConnectionController> connection = screen->connection();
  co_await connection->_reconnectForConfigOverride();
}

QCoro::Task<void> showDrawer(Navigator& navigator, MenuDrawerSetup menu, std::shared_ptr<RouteId> drawer,
                             Screen screen) {
  QCoro::Task<QVariant> closed = navigator.pushForResult(menuDrawerRoute(std::move(menu)));
  *drawer = navigator.top()->id();
  co_await std::move(closed);
  // Runs after any kind of close, since the result itself is ignored.
  co_await refreshProfile(screen);
}

}  // namespace

std::function<void(MainScreenController&)> menuDrawerOpener(Navigator& navigator, ApiClient& api) {
  return [&navigator, &api](MainScreenController& opener) {
    const Screen screen(&opener);
    SubscriptionState* subscription = opener.connection()->subscription();
    MenuDrawerSetup menu{navigator, api, ProfileCacheService::instance(), StatsService::instance()};
    // The drawer goes before the logout replaces every route.
    const auto drawer = std::make_shared<RouteId>(0);
    // The navigator is guarded as well, because this callback can outlive the call that made it.
    menu.onLogout = [screen, drawer, nav = QPointer<Navigator>(&navigator)] {
      if (nav) nav->close(*drawer);
      if (screen) spawn(screen->_logout(), "MAIN menu logout");
    };
    // Read once, when the drawer opens.
    menu.daysLeft = subscription->daysLeft();
    menu.hasActiveSubscription = subscription->present();
    menu.onOpenTariffs = [screen] {
      if (screen) screen->connection()->subscription()->_openTariffSelector();
    };
    menu.providers = opener.providers();
    // The task is returned rather than spawned, so the drawer can await the reload or the
    // reconnect.
    menu.onRefreshProfile = [screen] { return refreshProfile(screen); };
    menu.onConfigOverrideChanged = [screen] { return reconnectForConfigOverride(screen); };
    spawn(showDrawer(navigator, std::move(menu), drawer, screen), "MAIN menu");
  };
}

}  // namespace qel
