// The application's asset folder (data/vantle_assets). Views name files
// relative to it ("assets/24x24/close.svg"); only regular files that really
// lie inside it are handed out: no absolute paths, no "..", no link that
// leads out.
#pragma once

#include <QString>

#include <optional>

namespace qel {

class AssetFolder {
 public:
  explicit AssetFolder(const QString& folder);

  // The file's canonical path, or nothing when `relative` is refused or
  // names no regular file inside the folder.
  std::optional<QString> resolve(const QString& relative) const;

 private:
  QString root_;  // canonical, empty when the folder does not exist
};

}  // namespace qel
