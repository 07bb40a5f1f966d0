/*
 * Restricts the file to owner read, write and execute, then starts it detached; false if either
 * step fails.
 */
#include "app/services/update/installer_launcher.h"

#include <QFile>
#include <QProcess>

namespace qel {

bool DetachedInstallerLauncher::launch(const QString& path, const QStringList& arguments) {
  if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return false;
  return QProcess::startDetached(path, arguments);
}

}  // namespace qel
