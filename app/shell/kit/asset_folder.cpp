/*
 * Maps a name relative to the asset folder to the canonical path of a regular file inside it,
 * refusing the name first by its text, then by where the path really ends.
 */
#include "app/shell/kit/asset_folder.h"

#include <QDir>
#include <QFileInfo>

namespace qel {

AssetFolder::AssetFolder(const QString& folder) : root_(QFileInfo(folder).canonicalFilePath()) {}

std::optional<QString> AssetFolder::resolve(const QString& relative) const {
  if (root_.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative) ||
      relative.contains(QLatin1Char('\\')) || relative.contains(QChar(0)))
    return std::nullopt;
  for (const QString& segment : relative.split(QLatin1Char('/')))
    if (segment == QLatin1String("..")) return std::nullopt;
  // Links inside the folder are followed; the place they end at decides.
  const QFileInfo file(root_ + QLatin1Char('/') + relative);
  const QString canonical = file.canonicalFilePath();
  // An empty canonical path means nothing is there; the added slash stops a sibling folder whose
  // name merely begins with the root's.
  if (canonical.isEmpty() || !canonical.startsWith(root_ + QLatin1Char('/'))) return std::nullopt;
  if (!QFileInfo(canonical).isFile()) return std::nullopt;
  return canonical;
}

}  // namespace qel
