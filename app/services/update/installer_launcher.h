// Starts a downloaded installer. The program's own launcher starts a real
// process; tests record the call instead.
#pragma once

#include <QString>
#include <QStringList>

namespace qel {

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // False when the installer could not be started.
  virtual bool launch(const QString& path, const QStringList& arguments) = 0;
};

// Makes the file executable by its owner and starts it as a process of its
// own that outlives this one, with the arguments exactly as given.
class DetachedInstallerLauncher final : public InstallerLauncher {
 public:
  bool launch(const QString& path, const QStringList& arguments) override;
};

}  // namespace qel
