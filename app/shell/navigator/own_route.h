// A screen's model acting on the route that shows it, found by the model:
// once that route is gone, or no longer on top for a replace, nothing
// happens, so a late or second action never touches another route.
#pragma once

#include <QVariant>

#include "app/shell/navigator/route.h"

namespace qel {

class Navigator;

// The id of the route whose model is `model`; 0 (no route) once it is gone.
RouteId routeOf(const Navigator& navigator, const QObject* model);

bool closeOwn(Navigator& navigator, const QObject* model, const QVariant& result = {});

// Replaces the model's route while it is the top one.
bool replaceOwn(Navigator& navigator, const QObject* model, RouteSpec next);

}  // namespace qel
