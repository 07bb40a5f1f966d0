/*
 * Stores blurred pictures as raw files named by a hex SHA-256 key. Each file holds the magic text
 * with its terminating zero, then width and height as native-order 32-bit values, then rows of
 * width*4 bytes with no padding. keep writes through QSaveFile and then trims the folder; find
 * accepts a file only when the magic and the exact length agree.
 */
#include "app/shell/kit/blur_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <utility>

namespace qel {
namespace {

// Changes whenever the blur or this file's layout does.
constexpr char kMagic[] = "qel-blur-1";
// sizeof counts the terminating zero of kMagic, which is written and compared too.
constexpr qsizetype kHeader = sizeof(kMagic) + 2 * sizeof(quint32);

}  // namespace

BlurCache::BlurCache(QString folder) : folder_(std::move(folder)) {}

QByteArray BlurCache::keyOf(const QByteArray& assetFile, const QSize& requested, const QString& options,
                            int blur) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // Hashing the magic changes every key when the format changes, so old files are never found.
  hash.addData(QByteArrayView(kMagic, sizeof(kMagic)));
  hash.addData(QCryptographicHash::hash(assetFile, QCryptographicHash::Sha256));
  const QString request = QStringLiteral("%1x%2 %3 %4").arg(requested.width()).arg(requested.height()).arg(options).arg(blur);
  hash.addData(request.toUtf8());
  // The key is 64 hex characters, usable as a file name.
  return hash.result().toHex();
}

QString BlurCache::pathOf(const QByteArray& key) const {
  return folder_ + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".pixels");
}

std::optional<QImage> BlurCache::find(const QByteArray& key) const {
  if (folder_.isEmpty()) return std::nullopt;
  QFile file(pathOf(key));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (bytes.size() < kHeader || std::memcmp(bytes.constData(), kMagic, sizeof(kMagic)) != 0)
    return std::nullopt;
  quint32 width = 0;
  quint32 height = 0;
  std::memcpy(&width, bytes.constData() + sizeof(kMagic), sizeof(width));
  std::memcpy(&height, bytes.constData() + sizeof(kMagic) + sizeof(width), sizeof(height));
  // A cut or foreign file is no picture: its size must be exactly right.
  if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
      bytes.size() - kHeader != qsizetype(width) * qsizetype(height) * 4)
    return std::nullopt;
  QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  const char* pixels = bytes.constData() + kHeader;
  // Rows are copied one by one because a scan line may be longer than width*4 bytes.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), pixels + qsizetype(y) * width * 4, width * 4);
  return image;
}

void BlurCache::keep(const QByteArray& key, const QImage& image) const {
  if (folder_.isEmpty() || image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
    return;
  if (!QDir().mkpath(folder_)) return;
  // QSaveFile writes to a temporary file and replaces the entry only on commit. A reader never
  // meets half a picture, and a failed write leaves nothing.
  QSaveFile file(pathOf(key));
  if (!file.open(QIODevice::WriteOnly)) return;
  const quint32 width = image.width();
  const quint32 height = image.height();
  file.write(kMagic, sizeof(kMagic));
  file.write(reinterpret_cast<const char*>(&width), sizeof(width));
  file.write(reinterpret_cast<const char*>(&height), sizeof(height));
  for (int y = 0; y < image.height(); ++y)
    file.write(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(width) * 4);
  if (file.commit()) dropOldest();
}

void BlurCache::dropOldest() const {
  const QFileInfoList entries = QDir(folder_).entryInfoList(
      {QStringLiteral("*.pixels")}, QDir::Files, QDir::Time);
  for (qsizetype i = kEntries; i < entries.size(); ++i) QFile::remove(entries[i].filePath());
}

}  // namespace qel
