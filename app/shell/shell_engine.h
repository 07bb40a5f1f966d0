// The one place that prepares a QML engine for the application's views.
// The entry and the view harness both call it, so a test sees the engine
// the program runs: the module's types, its import path, the controls
// style, and the theme and asset image provider as they join.
#pragma once

#include <QString>

class QQmlEngine;

namespace qel {

// `assetFolder` is the folder the views' "assets/..." paths are relative to
// (data/vantle_assets). Throws std::runtime_error when it does not exist.
void setUpShellEngine(QQmlEngine& engine, const QString& assetFolder);

}  // namespace qel
