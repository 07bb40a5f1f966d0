#include "app/services/storage/damaged_entry.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "app/services/async/scheduler.h"
#include "app/services/console/console_line.h"

namespace qel {

bool keepDamagedAside(const QString& path, const std::string& tag, const std::string& cause,
                      const std::string& goingOn) {
  const QString stamp =
      QDateTime::fromMSecsSinceEpoch(nowMsSinceEpoch(), Qt::UTC).toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
  const QString aside = path + QStringLiteral(".damaged-") + stamp;
  // The entry itself moves, a link as a link; an earlier one set aside is
  // never replaced.
  if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                  QFile::encodeName(aside).constData(), RENAME_NOREPLACE) == 0) {
    consoleLine(tag + " " + path.toStdString() + " " + cause + "; kept as " + aside.toStdString() + ", " +
                goingOn);
    return true;
  }
  consoleLine(tag + " " + path.toStdString() + " " + cause + " and cannot be set aside: " + std::strerror(errno));
  return false;
}

}  // namespace qel
