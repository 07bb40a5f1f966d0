/*
 * Builds the two route specs of the blocked-server flow, each owning a new state object for its
 * QML file: a pinned page given the navigator, client and setup, and a sheet given the client and
 * the apply callback.
 */
#include "app/screens/server_blocked/server_blocked_routes.h"

#include <QUrl>

#include <memory>

#include "app/screens/server_blocked/change_connection_sheet_state.h"

namespace qel {

RouteSpec serverBlockedRoute(Navigator& navigator, ApiClient& apiClient, ServerBlockedScreenState::Setup setup) {
  return RouteSpec::pinnedPage(
      QString::fromLatin1(kServerBlockedRouteName),
      QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/server_blocked/ServerBlockedScreen.qml")),
      std::make_unique<ServerBlockedScreenState>(navigator, apiClient, std::move(setup)));
}

RouteSpec changeConnectionRoute(ApiClient& apiClient, std::function<void()> onApplied) {
  return RouteSpec::sheet(
      QString::fromLatin1(kChangeConnectionRouteName),
      QUrl(QStringLiteral("qrc:/qt/qml/Qel/screens/server_blocked/ChangeConnectionSheet.qml")),
      std::make_unique<ChangeConnectionSheetState>(apiClient, std::move(onApplied)));
}

}  // namespace qel
