#include "app/shell/shell_strings.h"

namespace qel {

QString ShellStrings::availabilityPingMs(qint64 milliseconds) {
  return QStringLiteral(" · ") + QString::number(milliseconds) + QStringLiteral(" мс");
}

QString ShellStrings::availabilityCount(qint64 available, qint64 total) {
  return QString::number(available) + QStringLiteral(" из ") + QString::number(total) +
         QStringLiteral(" доступны");
}

QString ShellStrings::winUpdateBytes(const QString& received, const QString& total) {
  return received + QStringLiteral(" из ") + total + QStringLiteral(" МБ");
}

QString ShellStrings::winUpdateVersionLine(const QString& version) {
  return QStringLiteral("Версия ") + version;
}

QString ShellStrings::_daysWord(qint64 count) {
  // The remainders of a negative count are negative or zero; their absolute
  // values are those of |count|, which itself may not exist (INT64_MIN).
  int lastTwo = static_cast<int>(count % 100);
  if (lastTwo < 0) lastTwo = -lastTwo;
  const int last = lastTwo % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return QStringLiteral("ДНЕЙ");
  if (last == 1) return QStringLiteral("ДЕНЬ");
  if (last >= 2 && last <= 4) return QStringLiteral("ДНЯ");
  return QStringLiteral("ДНЕЙ");
}

}  // namespace qel
