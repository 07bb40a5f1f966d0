/*
 * Finds a screen's route by matching each stacked route's model pointer, then closes it, or
 * replaces it while it is on top, through the navigator.
 */
#include "app/shell/navigator/own_route.h"

#include "app/shell/navigator/navigator.h"

namespace qel {

RouteId routeOf(const Navigator& navigator, const QObject* model) {
  for (const Route* route : navigator.routes())
    if (route->model() == model) return route->id();
  return 0;
}

bool closeOwn(Navigator& navigator, const QObject* model, const QVariant& result) {
  // Id 0 matches no row, so close answers false.
  return navigator.close(routeOf(navigator, model), result);
}

bool replaceOwn(Navigator& navigator, const QObject* model, RouteSpec next) {
  const Route* top = navigator.top();
  if (top == nullptr || top->model() != model) return false;
  navigator.replace(std::move(next));
  return true;
}

}  // namespace qel
