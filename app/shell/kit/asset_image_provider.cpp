#include "app/shell/kit/asset_image_provider.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QQuickTextureFactory>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace qel {

namespace {

// Keeps the aspect ratio. Natural 24x24 asked for 48x32 gives 32x32; natural 100x50 asked only for
// width 40 gives 40x20. With no request the natural size is kept; with no natural size the request
// is taken as it is.
QSize targetSize(const QSize& natural, const QSize& requested) {
  if (natural.isEmpty()) return requested;
  if (requested.width() > 0 && requested.height() > 0)
    return natural.scaled(requested, Qt::KeepAspectRatio);
  if (requested.width() > 0) return natural.scaled(requested.width(), INT_MAX, Qt::KeepAspectRatio);
  if (requested.height() > 0)
    return natural.scaled(INT_MAX, requested.height(), Qt::KeepAspectRatio);
  return natural;
}

QImage render(const QString& path, const QSize& requested) {
  if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    const QSize size = targetSize(svg.defaultSize(), requested);
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
  }
  QImageReader reader(path);
  const QSize size = targetSize(reader.size(), requested);
  if (!size.isEmpty()) reader.setScaledSize(size);
  return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The picture, drawn at `height`, repeated from the left edge to `width`.
QImage tiled(const QImage& tile, int width) {
  QImage row(QSize(width, tile.height()), QImage::Format_ARGB32_Premultiplied);
  row.fill(Qt::transparent);
  QPainter painter(&row);
  for (int x = 0; x < width; x += tile.width()) painter.drawImage(x, 0, tile);
  return row;
}

// Clears what lies outside a rounded rectangle over the whole image, its
// corner radius a fraction of the height: a pattern drawn over a rounded
// button stays inside its corners.
void roundCorners(QImage& image, double fraction) {
  // Clamping at 0.5 caps the radius at half the height, which gives a pill shape.
  const double radius = std::clamp(fraction, 0.0, 0.5) * image.height();
  QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  QPainter shape(&mask);
  shape.setRenderHint(QPainter::Antialiasing);
  shape.setPen(Qt::NoPen);
  shape.setBrush(Qt::black);
  shape.drawRoundedRect(QRectF(mask.rect()), radius, radius);
  shape.end();
  QPainter painter(&image);
  // DestinationIn keeps each image pixel scaled by the mask's alpha, so the corners become
  // transparent.
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  painter.drawImage(0, 0, mask);
}

void tint(QImage& image, const QColor& color) {
  QPainter painter(&image);
  // SourceIn paints the colour only where the image has alpha, keeping its shape.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
}

QImage padded(const QImage& image, int spread) {
  QImage larger(image.size() + QSize(2 * spread, 2 * spread), QImage::Format_ARGB32_Premultiplied);
  larger.fill(Qt::transparent);
  QPainter painter(&larger);
  painter.drawImage(spread, spread, image);
  return larger;
}

// One sliding-window box pass over `count` pixels `step` apart.
void boxPass(QRgb* line, int count, int step, int radius, std::vector<QRgb>& scratch) {
  scratch.resize(count);
  // The averages read this copy, not pixels already rewritten in this pass.
  for (int i = 0; i < count; ++i) scratch[i] = line[i * step];
  const int window = 2 * radius + 1;
  int sum[4] = {0, 0, 0, 0};
  auto add = [&](int index, int sign) {
    if (index < 0 || index >= count) return;
    const QRgb p = scratch[index];
    sum[0] += sign * qAlpha(p);
    sum[1] += sign * qRed(p);
    sum[2] += sign * qGreen(p);
    sum[3] += sign * qBlue(p);
  };
  // Primes the sum with the window around pixel 0, minus its rightmost member, which the loop adds
  // first. Indices outside the line add nothing while the divisor stays the full window, so the
  // edges fade toward transparent.
  for (int i = -radius; i < radius; ++i) add(i, 1);
  for (int i = 0; i < count; ++i) {
    add(i + radius, 1);
    line[i * step] = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
    add(i - radius, -1);
  }
}

class OwnTexture : public QQuickTextureFactory {
 public:
  explicit OwnTexture(QImage image) : image_(std::move(image)) {}
  QSGTexture* createTexture(QQuickWindow* window) const override { return window->createTextureFromImage(image_); }
  QSize textureSize() const override { return image_.size(); }
  int textureByteCount() const override { return static_cast<int>(image_.sizeInBytes()); }
  QImage image() const override { return image_; }

 private:
  QImage image_;
};

}  // namespace

int blurSpread(int radius) {
  if (radius <= 0) return 0;
  // Rounds to a multiple of three, at least three: radius 5 gives (7/3)*3 = 6, radius 1 gives 3,
  // radius 64 gives 66.
  return 3 * std::max(1, (radius + 2) / 3);
}

void blurImage(QImage& image, int radius) {
  if (radius <= 0 || image.isNull()) return;
  // Each pass spreads by one box, so three of them cover the whole spread that padded adds.
  const int box = blurSpread(radius) / 3;
  std::vector<QRgb> scratch;
  const int width = image.width();
  const int height = image.height();
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  // Stride is counted in pixels; a row may hold more pixels than the width.
  const int stride = image.bytesPerLine() / 4;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) boxPass(pixels + y * stride, width, 1, box, scratch);
    for (int x = 0; x < width; ++x) boxPass(pixels + x, height, stride, box, scratch);
  }
}

AssetImageProvider::AssetImageProvider(const QString& assetFolder, const QString& blurFolder)
    : QQuickImageProvider(QQuickImageProvider::Texture), folder_(assetFolder), blurred_(blurFolder) {}

QImage AssetImageProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
  const qsizetype question = id.indexOf(QLatin1Char('?'));
  // left(-1) returns the whole id, so an id without '?' is all path, with an empty query.
  const QString path = id.left(question);
  const QUrlQuery query(question < 0 ? QString() : id.mid(question + 1));

  const std::optional<QString> file = folder_.resolve(path);
  if (!file) return {};
  const QString tintText = query.queryItemValue(QStringLiteral("tint"));
  // A missing or non-numeric blur reads as 0, which means no blur.
  const int blur = std::clamp(query.queryItemValue(QStringLiteral("blur")).toInt(), 0, kMaxBlur);
  // A blur is worth keeping; a plain or tinted picture is quicker to draw
  // than to read back. The key holds every option that shapes the picture.
  QByteArray key;
  if (blur > 0) {
    QFile asset(*file);
    if (!asset.open(QIODevice::ReadOnly)) return {};
    // Hashing the asset's bytes makes an edited asset miss the cache.
    key = BlurCache::keyOf(asset.readAll(), requestedSize, query.toString(QUrl::FullyEncoded), blur);
    if (std::optional<QImage> kept = blurred_.find(key)) {
      if (size != nullptr) *size = kept->size();
      return *kept;
    }
  }

  const bool tile = query.queryItemValue(QStringLiteral("tile")) == QLatin1String("1");
  // Tiling renders by height only; repetition fills the width.
  QImage image = render(*file, tile ? QSize(0, requestedSize.height()) : requestedSize);
  if (image.isNull()) return {};
  if (tile && requestedSize.width() > 0) image = tiled(image, requestedSize.width());
  if (query.hasQueryItem(QStringLiteral("tint"))) {
    // An invalid colour leaves the picture untinted.
    const QColor color(QLatin1Char('#') + tintText);
    if (color.isValid()) tint(image, color);
  }
  if (query.hasQueryItem(QStringLiteral("corner")))
    roundCorners(image, query.queryItemValue(QStringLiteral("corner")).toDouble());
  if (blur > 0) {
    // A 24x24 picture with blur 5 grows by 6 per side to 36x36, which leaves room for the glow.
    image = padded(image, blurSpread(blur));
    blurImage(image, blur);
    blurred_.keep(key, image);
  }
  if (size != nullptr) *size = image.size();
  return image;
}

QQuickTextureFactory* AssetImageProvider::requestTexture(const QString& id, QSize* size,
                                                         const QSize& requestedSize) {
  QImage image = requestImage(id, size, requestedSize);
  // A failed picture yields no factory rather than an empty texture.
  if (image.isNull()) return nullptr;
  return new OwnTexture(std::move(image));
}

}  // namespace qel
