// The journal's entries as one read found them, newest first: where their
// lines lie in the file as it was then, each line parsed only when asked
// for. The snapshot keeps that file open, and the journal only ever appends
// past its end or replaces it whole, so the lines stay where they were.
// Entries may be read from any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/debug_log/debug_log_entry.h"

namespace qel {

class DebugLogSnapshot {
 public:
  struct Line {
    qint64 offset = 0;
    qint32 length = 0;
  };

  DebugLogSnapshot() = default;
  DebugLogSnapshot(std::unique_ptr<QFile> file, std::vector<Line> newestFirst);

  size_t size() const { return lines_.size(); }
  // The length of the entry's line in bytes.
  qint32 lineLength(size_t position) const { return lines_.at(position).length; }
  // An empty entry should the file fail to read back, which the journal
  // never makes it do.
  DebugLogEntry entry(size_t position) const;
  // visit(position, line) in turn for the positions from `begin` to `end`,
  // or for those `positions` holds at these places; lines that lie close
  // together in the file are read in one go. A line that fails to read is
  // empty. `stop` is asked between reads.
  void forEachLine(size_t begin, size_t end, const std::vector<uint32_t>* positions,
                   const std::function<void(size_t, QByteArrayView)>& visit,
                   const std::function<bool()>& stop = {}) const;

  // A journal line's entry: none for a line that is not an entry. Bytes that
  // are not UTF-8 are read as U+FFFD; `replaced` tells when that was needed.
  static std::optional<DebugLogEntry> parseLine(QByteArrayView bytes, bool* replaced = nullptr);
  // The stamp of that entry, read from the bytes alone where the line is in
  // the journal's own shape, else by parsing it whole.
  static std::optional<TimePoint> stampOf(QByteArrayView bytes, bool* replaced = nullptr);
  // The line's bytes as they lie in the file.
  static QByteArray readAt(const QFile& file, Line line);

 private:
  std::unique_ptr<QFile> file_;
  std::vector<Line> lines_;
};

}  // namespace qel
