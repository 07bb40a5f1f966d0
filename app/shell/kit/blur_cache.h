// Blurred pictures kept on disk, so that a glow is blurred once and not at
// every start. An entry is named by a hash of everything the picture comes
// from (the asset file's bytes, the size asked for, the picture's options and the blur),
// so a changed asset or request never meets an old picture. Entries hold
// the pixels as they are, ready to draw; the oldest go once more than
// kEntries are kept.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace qel {

class BlurCache {
 public:
  static constexpr int kEntries = 32;

  // An empty folder keeps nothing.
  explicit BlurCache(QString folder);

  // The key of a picture made from `assetFile` for this request.
  static QByteArray keyOf(const QByteArray& assetFile, const QSize& requested, const QString& options,
                          int blur);

  std::optional<QImage> find(const QByteArray& key) const;
  // Keeps a premultiplied ARGB picture; a failure to write keeps nothing.
  void keep(const QByteArray& key, const QImage& image) const;

 private:
  QString pathOf(const QByteArray& key) const;
  void dropOldest() const;

  QString folder_;
};

}  // namespace qel
