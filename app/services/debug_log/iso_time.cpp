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

// The parts of a stamp; no zone offset: local time.
struct IsoFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  std::optional<int> zoneOffset;  // seconds east of UTC
};

// The form the journal writes, "2025-01-31T12:34:56.789" with three more
// digits or not, read digit by digit: a read of a large journal takes one
// per line, and the general pattern below costs a string conversion and a
// match each.
std::optional<IsoFields> journalForm(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddddd";
  if (text.size() != kShape.size() && text.size() != kShape.size() - 3) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  IsoFields fields;
  fields.year = number(0, 4);
  fields.month = number(5, 2);
  fields.day = number(8, 2);
  fields.hour = number(11, 2);
  fields.minute = number(14, 2);
  fields.second = number(17, 2);
  fields.micros = text.size() == kShape.size() ? number(20, 6) : number(20, 3) * 1000;
  return fields;
}

// Date, optional time with optional fraction, optional "Z" or offset.
std::optional<IsoFields> anyForm(std::string_view text) {
  // One per thread: a pattern compiles on its first match, and the request
  // log is read on several threads at once.
  static thread_local const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
      R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const QRegularExpressionMatch match =
      pattern.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  if (!match.hasMatch()) return std::nullopt;
  auto number = [&](int group) { return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt(); };
  IsoFields fields;
  fields.year = number(1);
  fields.month = number(2);
  fields.day = number(3);
  fields.hour = number(4);
  fields.minute = number(5);
  fields.second = number(6);
  QString fraction = match.captured(7).left(6);
  while (fraction.size() < 6) fraction += QLatin1Char('0');
  fields.micros = fraction.toInt();
  if (!match.captured(8).isEmpty()) {
    const int sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
    fields.zoneOffset = sign * (number(10) * 3600 + number(11) * 60);
  }
  return fields;
}

}  // namespace

std::string formatIsoLocal(TimePoint time) { return format(time, Qt::LocalTime); }

std::string formatIsoUtc(TimePoint time) { return format(time, Qt::UTC) + "Z"; }

std::optional<TimePoint> parseIso(std::string_view text) {
  std::optional<IsoFields> fields = journalForm(text);
  if (!fields) fields = anyForm(text);
  if (!fields) return std::nullopt;
  const QDate date(fields->year, fields->month, fields->day);
  const QTime clock(fields->hour, fields->minute, fields->second, fields->micros / 1000);
  if (!date.isValid() || !clock.isValid()) return std::nullopt;

  const int offset = fields->zoneOffset ? *fields->zoneOffset : localOffsetAt(date, clock);
  const QDateTime moment = QDateTime(date, clock, Qt::UTC).addSecs(-offset);
  if (!moment.isValid()) return std::nullopt;
  return TimePoint(std::chrono::microseconds(moment.toMSecsSinceEpoch() * 1000 + fields->micros % 1000));
}

}  // namespace qel
