// The one place that prepares a QML engine for the application's views.
// The entry and the view harness both call it, so a test sees the engine
// the program runs: the module's types, its import path, the controls
// style, and the theme and asset image provider as they join.
#pragma once

#include <QString>

class QQmlEngine;

namespace qel {

// `assetFolder` is the folder the views' "assets/..." paths are relative to
// (data/vantle_assets); `blurFolder` keeps blurred pictures from one start
// to the next (empty: none kept). Throws std::runtime_error when the asset
// folder does not exist.
void setUpShellEngine(QQmlEngine& engine, const QString& assetFolder,
                      const QString& blurFolder = QString());

}  // namespace qel
