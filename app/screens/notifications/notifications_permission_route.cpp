/*
 * Builds the notifications-permission page and registers it in the navigator's table, so each
 * build makes a new screen whose finished signal swaps that page for the main route.
 */
#include "app/screens/notifications/notifications_permission_route.h"

#include <memory>

#include "app/screens/notifications/notifications_permission_screen.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/own_route.h"

namespace qel {

RouteSpec notificationsPermissionRoute(Navigator& navigator, PushService& push) {
  auto screen = std::make_unique<NotificationsPermissionScreen>(push);
  const NotificationsPermissionScreen* raw = screen.get();
  // With the screen as the context object, the connection ends with the screen.
  QObject::connect(raw, &NotificationsPermissionScreen::finished, raw, [&navigator, raw] {
    replaceOwn(navigator, raw, navigator.table().build(RouteTable::kMain));
  });
  return RouteSpec::pinnedPage(
      RouteTable::kNotificationsPermission,
      QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/notifications/NotificationsPermissionScreen.qml")),
      std::move(screen));
}

void addNotificationsPermissionRoute(Navigator& navigator, PushService& push) {
  // The factory ignores its argument and keeps the navigator and push service by reference.
  navigator.table().add(RouteTable::kNotificationsPermission,
                        [&navigator, &push](const QVariant&) { return notificationsPermissionRoute(navigator, push); });
}

}  // namespace qel
