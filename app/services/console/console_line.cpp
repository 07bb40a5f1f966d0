/*
 * Prints one line at info level, without quotes around it.
 */
#include "app/services/console/console_line.h"

#include <QDebug>
#include <QString>

namespace qel {

void consoleLine(const std::string& line) { qInfo().noquote() << QString::fromStdString(line); }

}  // namespace qel
