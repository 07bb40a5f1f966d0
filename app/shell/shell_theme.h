// The product theme: Material dark with the palette's colours as the
// style's defaults (so popups, which do not inherit item-level Material
// settings, get them too), the fonts of the asset folder, and the asset
// image provider.
#pragma once

#include <QString>

class QQmlEngine;

namespace qel {

// Before the first view imports QtQuick.Controls: the Material style reads
// its defaults once per process. `assetFolder` is data/vantle_assets;
// `blurFolder` keeps the asset image provider's blurred pictures (empty:
// none kept). Throws std::runtime_error when the asset folder holds no
// loadable font.
void installShellTheme(QQmlEngine& engine, const QString& assetFolder, const QString& blurFolder);

}  // namespace qel
