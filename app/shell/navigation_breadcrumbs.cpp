/*
 * Turns each navigation event into a breadcrumb for ErrorReporter, with the event name and the
 * names of the route left and the route reached.
 */
#include "app/shell/navigation_breadcrumbs.h"

#include "app/services/errors/error_reporter.h"

namespace qel {

NavigationBreadcrumbs::NavigationBreadcrumbs(ErrorReporter& reporter) : reporter_(reporter) {}

void NavigationBreadcrumbs::didPush(const Route& route, const Route* previous) {
  record("didPush", previous, &route);
}

void NavigationBreadcrumbs::didPop(const Route& route, const Route* previous) {
  // A pop goes back, from the popped route to the one below, which is the reverse of didPush.
  record("didPop", &route, previous);
}

void NavigationBreadcrumbs::didRemove(const Route& route, const Route* previous) {
  record("didRemove", &route, previous);
}

void NavigationBreadcrumbs::didReplace(const Route& route, const Route& old) {
  record("didReplace", &old, &route);
}

void NavigationBreadcrumbs::record(const char* state, const Route* from, const Route* to) {
  Breadcrumb crumb;
  crumb.category = "navigation";
  crumb.data.emplace_back("state", state);
  // A missing route, such as no previous route on the first push, leaves its field out.
  if (from != nullptr) crumb.data.emplace_back("from", from->name().toStdString());
  if (to != nullptr) crumb.data.emplace_back("to", to->name().toStdString());
  reporter_.addBreadcrumb(std::move(crumb));
}

}  // namespace qel
