#include "app/services/debug_log/debug_log_snapshot.h"

#include <QString>

#include <unistd.h>

#include <algorithm>

#include "app/services/debug_log/iso_time.h"
#include "app/services/debug_log/journal_line_shape.h"

namespace qel {

DebugLogSnapshot::DebugLogSnapshot(std::unique_ptr<QFile> file, std::vector<Line> newestFirst)
    : file_(std::move(file)), lines_(std::move(newestFirst)) {}

DebugLogEntry DebugLogSnapshot::entry(size_t position) const {
  return parseLine(readAt(*file_, lines_.at(position))).value_or(DebugLogEntry{});
}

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

void DebugLogSnapshot::forEachLine(size_t begin, size_t end, const std::vector<uint32_t>* positions,
                                   const std::function<void(size_t, QByteArrayView)>& visit,
                                   const std::function<bool()>& stop) const {
  // A read of up to a megabyte serves the lines in it when they fill at
  // least half of it; the journal's newest-first lines lie mostly side by
  // side, one after another backwards.
  constexpr qint64 kSpan = 1 << 20;
  const auto positionAt = [&](size_t i) { return positions ? size_t{(*positions)[i]} : i; };
  QByteArray block;
  for (size_t first = begin; first < end && !(stop && stop());) {
    const Line& start = lines_.at(positionAt(first));
    qint64 from = start.offset;
    qint64 to = from + start.length;
    qint64 used = start.length;
    size_t last = first + 1;
    for (; last < end; ++last) {
      const Line& next = lines_.at(positionAt(last));
      const qint64 nextFrom = std::min(from, next.offset);
      const qint64 nextTo = std::max(to, next.offset + next.length);
      if (nextTo - nextFrom > kSpan || (used + next.length) * 2 < nextTo - nextFrom) break;
      from = nextFrom;
      to = nextTo;
      used += next.length;
    }
    block = readAt(*file_, {from, static_cast<qint32>(to - from)});
    const bool read = block.size() == to - from;
    for (size_t i = first; i < last; ++i) {
      const size_t position = positionAt(i);
      const Line& line = lines_[position];
      visit(position, read ? QByteArrayView(block).sliced(line.offset - from, line.length) : QByteArrayView());
    }
    first = last;
  }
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
