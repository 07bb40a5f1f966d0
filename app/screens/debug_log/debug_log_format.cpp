#include "app/screens/debug_log/debug_log_format.h"

#include <QDateTime>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "app/core/v2ray/vantle_v2ray.h"
#include "app/services/async/parallel_parts.h"
#include "app/services/debug_log/journal_line_shape.h"
#include "app/shell/shell_palette.h"

namespace qel::debug_log_format {
namespace {

bool containsFolded(const std::string& text, const QString& folded) {
  return QString::fromStdString(text).toLower().contains(folded);
}

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The request log's filter over the lines of its entries: their method,
// URL and error, ignoring letter case. Texts a line holds plainly are
// matched on its bytes, without the entry; a text with escapes or a line
// in another shape takes the entry parsed whole.
class FoldedFilter {
 public:
  explicit FoldedFilter(const QString& filter) : folded_(filter.toLower()) {
    if (isAscii(folded_.toStdString())) ascii_ = folded_.toLatin1().toStdString();
  }

  bool matches(QByteArrayView line) const {
    if (folded_.isEmpty()) return true;
    const std::optional<JournalLineFields> fields = journalLineFields(line);
    const auto plain = [](const std::optional<JournalText>& text) { return !text || !text->escaped; };
    if (fields && plain(fields->method) && plain(fields->url) && plain(fields->err)) {
      const auto has = [&](const std::optional<JournalText>& text) { return text && contains(text->bytes); };
      return has(fields->url) || has(fields->method) || has(fields->err);
    }
    const std::optional<DebugLogEntry> entry = DebugLogSnapshot::parseLine(line);
    return entry && (contains(entry->url) || contains(entry->method) || (entry->err && contains(*entry->err)));
  }

 private:
  bool contains(std::string_view text) const {
    if (ascii_ && isAscii(text)) {
      const std::string_view needle = *ascii_;
      return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                         [](char a, char b) { return asciiLower(a) == b; }) != text.end();
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().contains(folded_);
  }

  QString folded_;
  std::optional<std::string> ascii_;  // the folded filter, when it is ASCII
};

// The local zone's offset from UTC at a moment, in seconds. The C
// library's conversion takes a process-wide lock, and a copy of the whole
// request log asks once per entry on every core; entries come in order, so
// the offset of the last minute asked for nearly always serves. Zones
// change their offset at the start of a minute.
int localOffsetAtMoment(qint64 msSinceEpoch) {
  struct Known {
    qint64 minute = std::numeric_limits<qint64>::min();
    int offset = 0;
  };
  static thread_local Known known;
  const qint64 minute = msSinceEpoch >= 0 ? msSinceEpoch / 60000 : (msSinceEpoch - 59999) / 60000;
  if (minute == known.minute) return known.offset;
  const int offset = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime).offsetFromUtc();
  // An offset of odd seconds (local mean time of long ago) may change
  // within a minute.
  if (offset % 60 == 0) known = {minute, offset};
  return offset;
}

}  // namespace

QString formatTime(TimePoint time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms + qint64{localOffsetAtMoment(ms)} * 1000, Qt::UTC)
      .toString(QStringLiteral("MM-dd HH:mm:ss"));
}

Tone statusTone(std::optional<int64_t> code) {
  if (!code) return Tone::muted;
  if (*code >= 200 && *code <= 299) return Tone::success;
  if (*code >= 400 && *code <= 499) return Tone::warning;
  if (*code >= 500) return Tone::error;
  return Tone::muted;
}

QColor toneColor(Tone tone) {
  const ShellPalette& palette = ShellPalette::instance();
  switch (tone) {
    case Tone::success: return palette.success();
    case Tone::warning: return palette.warning();
    case Tone::error: return palette.error();
    case Tone::muted: break;
  }
  return palette.textMuted();
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

bool hasErrorBorder(const DebugLogEntry& entry) { return entry.err || (entry.status && *entry.status >= 400); }

bool isXrayError(const std::string& line) {
  if (line.find("E/") != std::string::npos) return true;
  const std::string folded = lower(line);
  for (const char* word : {"error", "exception", "fatal"})
    if (folded.find(word) != std::string::npos) return true;
  return false;
}

bool isXrayWarning(const std::string& line) {
  return line.find("W/") != std::string::npos || lower(line).find("warn") != std::string::npos;
}

std::optional<std::string> prettyJson(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  const auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (json.is_discarded()) return text;
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<uint32_t> filterHttp(const DebugLogSnapshot& log, const QString& filter,
                                 const std::function<bool()>& superseded) {
  constexpr size_t kPartEntries = 4096;
  const FoldedFilter folded(filter);
  const size_t parts = partsFor(log.size(), kPartEntries);
  std::vector<std::vector<uint32_t>> found(parts);
  runParts(parts, [&](size_t part) {
    log.forEachLine(
        log.size() * part / parts, log.size() * (part + 1) / parts, nullptr,
        [&](size_t position, QByteArrayView line) {
          if (folded.matches(line)) found[part].push_back(static_cast<uint32_t>(position));
        },
        superseded);
  });
  std::vector<uint32_t> shown;
  for (const std::vector<uint32_t>& part : found) shown.insert(shown.end(), part.begin(), part.end());
  return shown;
}

std::vector<std::string> filterXray(const std::vector<std::string>& lines, const QString& filter) {
  if (filter.isEmpty()) return lines;
  const QString folded = filter.toLower();
  std::vector<std::string> shown;
  for (const std::string& line : lines)
    if (containsFolded(line, folded)) shown.push_back(line);
  return shown;
}

QString displayPath(const std::string& url) {
  const QString text = QString::fromStdString(url);
  const QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.path().isEmpty()) return text;
  return parsed.path();
}

QString httpCopy(const DebugLogSnapshot& log, const std::vector<uint32_t>* shown, size_t count) {
  constexpr size_t kPartEntries = 4096;
  const size_t parts = partsFor(count, kPartEntries);
  std::vector<QString> texts(parts);
  runParts(parts, [&](size_t part) {
    const size_t begin = count * part / parts;
    const size_t end = count * (part + 1) / parts;
    // An entry's text is hardly longer than its line: one allocation for
    // the part, where growing by halves would take the process's memory
    // map lock again and again, stalling the UI thread's page faults.
    qint64 estimate = 0;
    for (size_t row = begin; row < end; ++row) estimate += log.lineLength(shown ? (*shown)[row] : row) + 32;
    QString& text = texts[part];
    text.reserve(static_cast<qsizetype>(estimate));
    log.forEachLine(begin, end, shown, [&](size_t, QByteArrayView line) {
      const DebugLogEntry entry = DebugLogSnapshot::parseLine(line).value_or(DebugLogEntry{});
      text += formatTime(entry.ts) + QLatin1Char(' ') + QString::fromStdString(entry.method) + QLatin1Char(' ') +
              QString::fromStdString(entry.url) + QLatin1Char('\n');
      if (entry.status) text += QStringLiteral("  Status: %1\n").arg(*entry.status);
      if (entry.dur) text += QStringLiteral("  Duration: %1ms\n").arg(*entry.dur);
      if (entry.req) text += QStringLiteral("  Request: ") + QString::fromStdString(*entry.req) + QLatin1Char('\n');
      if (entry.res) text += QStringLiteral("  Response: ") + QString::fromStdString(*entry.res) + QLatin1Char('\n');
      if (entry.err) text += QStringLiteral("  Error: ") + QString::fromStdString(*entry.err) + QLatin1Char('\n');
      text += QLatin1Char('\n');
    });
  });
  qsizetype length = 0;
  for (const QString& text : texts) length += text.size();
  QString whole = std::move(texts[0]);
  whole.reserve(length);
  for (size_t part = 1; part < parts; ++part) {
    whole += texts[part];
    texts[part] = QString();
  }
  return whole;
}

QString xrayCopy(const std::vector<std::string>& shown, std::optional<size_t> lastN) {
  const size_t count = lastN ? std::min(*lastN, shown.size()) : shown.size();
  QStringList lines;
  for (size_t i = shown.size() - count; i < shown.size(); ++i) lines << QString::fromStdString(shown[i]);
  return lines.join(QLatin1Char('\n'));
}

std::string buildOverrideJson(const std::string& text) {
  const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
  if (trimmed.empty()) throw std::invalid_argument("empty");
  const std::string folded = lower(trimmed);
  for (const char* scheme : {"vless://", "vmess://", "trojan://", "ss://"}) {
    if (!folded.starts_with(scheme)) continue;
    // A scheme is case-free, the parsers take it in lower case only.
    const size_t schemeLength = std::char_traits<char>::length(scheme);
    const std::string link = scheme + trimmed.substr(schemeLength);
    try {
      return V2ray::parseFromURL(link)->getFullConfiguration();
    } catch (...) {
      // The parser's own message may quote the link.
      throw std::invalid_argument("the share link does not parse");
    }
  }
  if (nlohmann::json::parse(trimmed, nullptr, false).is_discarded())
    throw std::invalid_argument("not JSON");
  return trimmed;
}

}  // namespace qel::debug_log_format
