#include "app/services/debug_log/iso_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace qel {
namespace {

std::string format(TimePoint time, Qt::TimeSpec spec) {
  const int64_t micros = time.time_since_epoch().count();
  const int64_t millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
  const int rest = static_cast<int>(micros - millis * 1000);
  const QDateTime moment = QDateTime::fromMSecsSinceEpoch(millis, spec);
  QString text = moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (rest != 0) text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
  return text.toStdString();
}

// The local zone's offset from UTC at a minute of local time. The C
// library's zone conversion takes a process-wide lock and checks the zone
// file each time, which a read of a large journal on all cores spends most
// of its time waiting on; its lines come in order, so the offset of the
// last minute asked for nearly always serves. Zones change their offset
// only at the start of a minute.
int localOffsetAt(QDate date, QTime clock) {
  struct Known {
    int64_t minute = -1;
    int offset = 0;
  };
  static thread_local Known known;
  const int64_t minute = date.toJulianDay() * 1440 + clock.hour() * 60 + clock.minute();
  if (minute != known.minute) {
    const QDateTime start(date, QTime(clock.hour(), clock.minute()), Qt::LocalTime);
    known = {minute, start.offsetFromUtc()};
  }
  return known.offset;
}

}  // namespace

std::string formatIsoLocal(TimePoint time) { return format(time, Qt::LocalTime); }

std::string formatIsoUtc(TimePoint time) { return format(time, Qt::UTC) + "Z"; }

std::optional<TimePoint> parseIso(const std::string& text) {
  // One per thread: a pattern compiles on its first match, and the request
  // log is read on several threads at once.
  static thread_local const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
      R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
  if (!match.hasMatch()) return std::nullopt;
  auto number = [&](int group) { return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  QString fraction = match.captured(7).left(6);
  while (fraction.size() < 6) fraction += QLatin1Char('0');
  const int micros = fraction.toInt();
  const QTime clock(number(4), number(5), number(6), micros / 1000);
  if (!date.isValid() || !clock.isValid()) return std::nullopt;

  QDateTime moment;
  if (match.captured(8).isEmpty()) {
    moment = QDateTime(date, clock, Qt::UTC).addSecs(-localOffsetAt(date, clock));
  } else {
    const int sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
    const int offset = sign * (number(10) * 3600 + number(11) * 60);
    moment = QDateTime(date, clock, Qt::UTC).addSecs(-offset);
  }
  if (!moment.isValid()) return std::nullopt;
  return TimePoint(std::chrono::microseconds(moment.toMSecsSinceEpoch() * 1000 + micros % 1000));
}

}  // namespace qel
