/*
 * Fills the root navigator's route table with builders for the home, login, main,
 * notifications-permission, debug-log, send-logs, stats and document pages. Each builder is a
 * lambda that the table runs when its name is opened, so work such as fetching the messenger
 * happens at navigation time, not at registration. Builders that capture the shell state hold it
 * by reference, so that state must outlive the table.
 */
#include "app/wiring/shell_routes.h"

#include <algorithm>
#include <stdexcept>

#include "app/auth/flow/sign_in_routes.h"
#include "app/auth/flow/support_site.h"
#include "app/core/messenger/app_messenger.h"
#include "app/screens/debug_log/debug_log_screen_state.h"
#include "app/screens/documents/document_routes.h"
#include "app/screens/main/main_menu.h"
#include "app/screens/main/main_route.h"
#include "app/screens/main/routed_failure_pages.h"
#include "app/screens/main/windows_update_sheets.h"
#include "app/screens/notifications/notifications_permission_route.h"
#include "app/screens/stats/stats_route.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/profile/push_service.h"
#include "app/shell/navigator/route_table.h"
#include "app/shell/product_qel.h"
#include "app/shell/shell_app_state.h"
#include "app/widgets/send_logs/send_logs_sheet_state.h"

namespace qel {
namespace {

QString nameOf(const char* route) { return QString::fromLatin1(route); }

// Throws rather than returning an empty messenger, so opening "/main" before the messenger is
// installed fails at that push, not at registration.
uie::BinaryMessenger appMessenger() {
  const auto messenger = app_messenger::get();
  if (!messenger) throw std::logic_error("the application messenger is not installed");
  return *messenger;
}

}  // namespace

void addShellRoutes(ShellAppState& shell) {
  RouteTable& table = shell.navigator().table();
  addHomeRoute(table);
  addLoginRoute(table, shell);
  addRootMainRoute(table, shell);
  // Takes the navigator itself rather than its table, together with the push service singleton.
  addNotificationsPermissionRoute(shell.navigator(), PushService::instance());
  addDebugLogRoute(table, shell.navigator());
  addSendLogsRoute(table, shell.navigator());
  addStatsRoute(table);
  addDocumentRoute(table);
}

void addHomeRoute(RouteTable& table) {
  table.add(nameOf(RouteTable::kHome), [](const QVariant&) {
    return RouteSpec::pinnedPage({}, QUrl(QStringLiteral("qrc:/qt/qml/Qel/shell/BootstrapPage.qml")));
  });
}

void addLoginRoute(RouteTable& table, ShellAppState& shell) {
  table.add(nameOf(RouteTable::kLogin), [&shell](const QVariant&) {
    return buildAuthFlow(shell.product().authProvider(), shell.navigator());
  });
}

void addRootMainRoute(RouteTable& table, ShellAppState& shell) {
  table.add(nameOf(RouteTable::kMain), [&shell](const QVariant&) {
    MainScreenSetup setup{
        ConnectionSetup{shell.apiClient(), shell.product().authProvider(), appMessenger()},
        shell.navigator(), shell.window(), shell.tray(), nullptr};
    const auto& features = shell.product().features();
    // True when any listed feature carries the server-override id; an empty feature list leaves it
    // false.
    setup.serverOverrideEnabled = std::any_of(features.begin(), features.end(), [](const ShellFeature& f) {
      return f.id == ProductQel::kServerOverride;
    });
    // Built after the flag is set, so the failure pages get the same value the setup holds.
    setup.pages = std::make_shared<RoutedFailurePages>(shell.navigator(), shell.apiClient(),
                                                       setup.serverOverrideEnabled);
    setup.updateSheets = std::make_shared<InstallerUpdateSheets>();
    setup.openSupportSite = [] { openSupportSite(); };
    setup.openMenu = menuDrawerOpener(shell.navigator(), shell.apiClient());
    // The setup is moved in and not touched again by this lambda.
    return mainRoute(std::move(setup));
  });
}

}  // namespace qel
