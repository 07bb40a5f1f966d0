// The application's assets as texts: the folder the QML engine was set up
// with (data/vantle_assets), read through the same rules as the images, so
// only regular files inside it are ever read.
#pragma once

#include <QString>

#include <optional>

#include "app/shell/kit/asset_folder.h"

namespace qel {

class AssetBundle {
 public:
  // The bundle of the process; setUpShellEngine gives it its folder.
  static AssetBundle& instance();

  void setFolder(const QString& folder);

  // The asset's content decoded as UTF-8. Throws std::runtime_error when the
  // path is refused, the file is missing or unreadable, or it is not UTF-8.
  QString loadString(const QString& relative) const;

 private:
  std::optional<AssetFolder> folder_;
};

}  // namespace qel
