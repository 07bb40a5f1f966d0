// The named routes of the root navigator, the one place that knows every
// screen: the layers below open each other's pages by name only. Each
// screen's registration is a function of its own, so a screen changes only
// its own line.
#pragma once

namespace qel {

class RouteTable;
class ShellAppState;

// All of them, in the root navigator's table: "/", "/login", "/main",
// "/notifications-permission", "/debug-log", "/send-logs", "stats" and
// "document"; any other name opens the sign-in flow.
void addShellRoutes(ShellAppState& shell);

// "/": a plain page with a spinner while the bootstrap decides.
void addHomeRoute(RouteTable& table);
// "/login": the sign-in flow's first page.
void addLoginRoute(RouteTable& table, ShellAppState& shell);
// "/main": the main screen on the root state's backend client.
void addRootMainRoute(RouteTable& table, ShellAppState& shell);

}  // namespace qel
