// "image://qel/<asset path>?tint=<hex colour>&blur=<pixels>": an asset of the
// asset folder drawn at the requested size (an Image's sourceSize), its
// shape filled with the tint (source-in), and blurred. A blurred image is
// larger by its spread on every side, so the glow is not cut. With "tile=1"
// the asset is drawn at the requested height and repeated across the
// requested width; "corner=<fraction of the height>" cuts the corners round.
// Tint, blur and the round corners are done here because the offscreen
// renderer draws no shader effects and Qt Quick clips only to rectangles.
// Blurring takes milliseconds per picture, so blurred pictures are kept in
// a folder and made only once.
// Each picture is a texture of its own: Qt Quick would otherwise put the few
// small pictures of a screen into a shared atlas as large as the window
// (2 MiB at its default size), which a software renderer holds in main
// memory whole.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>

#include "app/shell/kit/asset_folder.h"
#include "app/shell/kit/blur_cache.h"

namespace qel {

class AssetImageProvider : public QQuickImageProvider {
 public:
  static constexpr char kName[] = "qel";
  static constexpr int kMaxBlur = 64;

  // `blurFolder` keeps blurred pictures; empty keeps none.
  AssetImageProvider(const QString& assetFolder, const QString& blurFolder);

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
  // The same picture as a texture of its own size.
  QQuickTextureFactory* requestTexture(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  AssetFolder folder_;
  BlurCache blurred_;
};

// The spread of a blur of `radius` pixels, by which the image grows on
// each side.
int blurSpread(int radius);
// Blurs a premultiplied image in place (three box passes each way).
void blurImage(QImage& image, int radius);

}  // namespace qel
