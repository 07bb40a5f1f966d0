/*
 * Turns crash dump file names into a UTC time, a process id and an exception code, and exception
 * codes into readable names. fromPath cuts the directory with lastPathComponent, matches the fixed
 * name pattern, and then builds the date, time and numbers, answering none when any of them fails.
 * exceptionName answers exceptionCodeText for any code it has no case for.
 */
#include "app/services/diagnostics/windows_crash_dump.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cstdio>

namespace qel {

std::string lastPathComponent(const std::string& path) {
  // Both separators count, so "a\b/c.dmp" and "a/b\c.dmp" each give "c.dmp"; a path with neither
  // is returned whole.
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<WindowsCrashDump> WindowsCrashDump::fromPath(const std::string& path) {
  // Static, so the pattern is compiled once; it is anchored at both ends, so the whole name must
  // match.
  static const QRegularExpression pattern(QStringLiteral(
      "^crash-([0-9]{4})([0-9]{2})([0-9]{2})-([0-9]{2})([0-9]{2})([0-9]{2})-([0-9]+)-0x([0-9A-Fa-f]{8})\\.dmp$"));
  const QRegularExpressionMatch match = pattern.match(QString::fromStdString(lastPathComponent(path)));
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int group) { return match.captured(group).toInt(); };
  // QDate is invalid for impossible dates such as month 13 or February 30, which makes the
  // QDateTime invalid and the result none.
  const QDate date(number(1), number(2), number(3));
  const QTime clock(number(4), number(5), number(6));
  // An invalid time of day would silently become midnight.
  const QDateTime time = clock.isValid() ? QDateTime(date, clock, QTimeZone::utc()) : QDateTime();
  bool pidOk = false;
  bool codeOk = false;
  // The group holds digits only, but a value past the int64 range makes toLongLong fail, which the
  // flag catches.
  const qint64 processId = match.captured(7).toLongLong(&pidOk);
  // Parsed as base 16, so "0xC0000005" gives 0xC0000005.
  const uint code = match.captured(8).toUInt(&codeOk, 16);
  if (!time.isValid() || !pidOk || !codeOk) return std::nullopt;
  return WindowsCrashDump{TimePoint(std::chrono::seconds(time.toSecsSinceEpoch())), processId,
                          static_cast<uint32_t>(code)};
}

std::string exceptionCodeText(uint32_t code) {
  char text[11];
  // Eleven bytes hold "0x", eight digits and the terminator.
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string exceptionName(uint32_t code) {
  switch (code) {
    case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
    case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
    case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
    case 0xC0000374: return "STATUS_HEAP_CORRUPTION";
    case 0xC0000409: return "STATUS_STACK_BUFFER_OVERRUN";
    case 0xE06D7363: return "CPP_EXCEPTION";
    case 0xE0514C01: return "QEL_STD_TERMINATE";
    case 0xE0514C02: return "QEL_CRT_INVALID_PARAMETER";
    case 0xE0514C03: return "QEL_PURE_VIRTUAL_CALL";
    default: return exceptionCodeText(code);
  }
}

}  // namespace qel
