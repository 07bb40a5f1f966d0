#include "app/shell/shell_theme.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>

#include <stdexcept>

#include "app/shell/kit/asset_image_provider.h"
#include "app/shell/shell_palette.h"

namespace qel {

namespace {

// Roboto stands in for the design's variable font; only the copies in the
// asset folder are used, never a download.
constexpr char kFontFamily[] = "Roboto";
constexpr int kFontPixelSize = 14;

QByteArray hex(const QColor& color) { return color.name(QColor::HexArgb).toLatin1(); }

// Read when a view first imports QtQuick.Controls. The style goes by its
// variable too, not through QQuickStyle: that would make the controls'
// libraries (some 2.5 MB to load and relocate) a dependency of the
// application, loaded before its first screen, which uses no control; they
// load with the first screen that does.
void setMaterialDefaults() {
  const ShellPalette& palette = ShellPalette::instance();
  qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
  qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
  qputenv("QT_QUICK_CONTROLS_MATERIAL_BACKGROUND", hex(palette.background()));
  qputenv("QT_QUICK_CONTROLS_MATERIAL_FOREGROUND", hex(palette.textPrimary()));
  qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", hex(palette.accent()));
  qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", hex(palette.accent()));
}

// Once per process: the font database is the application's.
void loadFonts(const QString& assetFolder) {
  static bool loaded = false;
  if (loaded) return;
  const QDir fonts(assetFolder + QStringLiteral("/assets/fonts"));
  for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
    if (QFontDatabase::addApplicationFont(fonts.filePath(name)) >= 0) loaded = true;
  if (!loaded) throw std::runtime_error("no font in " + fonts.path().toStdString());
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(kFontPixelSize);
  QGuiApplication::setFont(font);
}

}  // namespace

void installShellTheme(QQmlEngine& engine, const QString& assetFolder, const QString& blurFolder) {
  setMaterialDefaults();
  loadFonts(assetFolder);
  engine.addImageProvider(QString::fromLatin1(AssetImageProvider::kName),
                          new AssetImageProvider(assetFolder, blurFolder));
}

}  // namespace qel
