/*
 * Holds the process's asset folder and reads an asset whole as UTF-8 text. Every failure throws
 * std::runtime_error naming the asset, including a call made before setFolder.
 */
#include "app/shell/kit/asset_bundle.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

namespace qel {

AssetBundle& AssetBundle::instance() {
  static AssetBundle bundle;
  return bundle;
}

void AssetBundle::setFolder(const QString& folder) { folder_.emplace(folder); }

QString AssetBundle::loadString(const QString& relative) const {
  const std::optional<QString> path = folder_ ? folder_->resolve(relative) : std::nullopt;
  if (!path) throw std::runtime_error("no asset " + relative.toStdString());
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read asset " + relative.toStdString());
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot read asset " + relative.toStdString());
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  // QStringDecoder replaces bad bytes in its result, so hasError is what rejects a file that is
  // not UTF-8.
  if (decoder.hasError()) throw std::runtime_error("asset " + relative.toStdString() + " is not UTF-8");
  return text;
}

}  // namespace qel
