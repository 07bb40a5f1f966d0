#include "app/services/debug_log/debug_log_snapshot.h"

#include <QString>

#include <unistd.h>

#include "app/services/debug_log/iso_time.h"
#include "app/services/debug_log/journal_line_shape.h"

namespace qel {

DebugLogSnapshot::DebugLogSnapshot(std::unique_ptr<QFile> file, std::vector<Line> newestFirst)
    : file_(std::move(file)), lines_(std::move(newestFirst)) {}

DebugLogEntry DebugLogSnapshot::entry(size_t position) const {
  return parseLine(line(position)).value_or(DebugLogEntry{});
}

QByteArray DebugLogSnapshot::line(size_t position) const { return readAt(*file_, lines_.at(position)); }

std::optional<DebugLogEntry> DebugLogSnapshot::parseLine(QByteArrayView bytes, bool* replaced) {
  if (replaced) *replaced = false;
  auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded()) {
    // The parser refuses bytes that are not UTF-8, which the journal reads
    // as replacement characters.
    const QByteArray repaired = QString::fromUtf8(bytes).toUtf8();
    if (QByteArrayView(repaired) == bytes) return std::nullopt;
    if (replaced) *replaced = true;
    json = nlohmann::json::parse(repaired.begin(), repaired.end(), nullptr, false);
  }
  return DebugLogEntry::fromJson(json);
}

std::optional<TimePoint> DebugLogSnapshot::stampOf(QByteArrayView bytes, bool* replaced) {
  if (const std::optional<JournalLineFields> fields = journalLineFields(bytes)) {
    if (replaced) *replaced = false;
    return parseIso(fields->stamp);
  }
  const std::optional<DebugLogEntry> entry = parseLine(bytes, replaced);
  return entry ? std::optional<TimePoint>(entry->ts) : std::nullopt;
}

// pread leaves the descriptor's position alone, so readers on several
// threads do not disturb each other.
QByteArray DebugLogSnapshot::readAt(const QFile& file, Line line) {
  QByteArray bytes(line.length, Qt::Uninitialized);
  qint64 done = 0;
  while (done < line.length) {
    const ssize_t got = ::pread(file.handle(), bytes.data() + done, line.length - done, line.offset + done);
    if (got <= 0) return {};
    done += got;
  }
  return bytes;
}

}  // namespace qel
