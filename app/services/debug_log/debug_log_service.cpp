#include "app/services/debug_log/debug_log_service.h"

#include <QDebug>
#include <QFile>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <QCoroFuture>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "app/services/async/parallel_parts.h"
#include "app/services/debug_log/iso_time.h"
#include "app/services/storage/damaged_entry.h"
#include "app/services/storage/storage_paths.h"

namespace qel {
namespace {

void say(const QString& line) { qWarning().noquote() << QStringLiteral("[DEBUG_LOG] ") + line; }

QString fileError(const QFileDevice& file) { return file.fileName() + QStringLiteral(": ") + file.errorString(); }

// The journal holds request bodies and what a user typed for a report: it
// is for its owner's eyes only.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void appendLine(const QString& path, const QByteArray& line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly) || file.write(line) != line.size() ||
      !file.flush())
    say(QStringLiteral("Failed to write log: ") + fileError(file));
}

void writeWhole(const QString& path, const QByteArray& content) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
    throw std::runtime_error(fileError(file).toStdString());
}

// A kept line of a read, in file order.
struct KeptLine {
  qint64 offset;
  TimePoint ts;
  qint32 length;
  bool replaced;  // read with replacement characters

  DebugLogSnapshot::Line line() const { return {offset, length}; }
};

// What a part of a read found, in file order.
struct ScanPart {
  std::vector<KeptLine> kept;
  std::vector<DebugLogEntry> entries;  // when asked for
  size_t dropped = 0;
  bool anyReplaced = false;
};

// A part of the journal from `begin` (a line's start) to `end` (just after
// a line end, or the file's end). The final piece when the file does not
// end with a line end is a line of the last part.
ScanPart scanPart(const QFile& file, qint64 begin, qint64 end, TimePoint cutoff, bool withEntries) {
  constexpr qint64 kBlock = 256 << 10;
  ScanPart part;
  const auto take = [&](QByteArrayView piece, qint64 offset) {
    bool replaced = false;
    std::optional<DebugLogEntry> entry;
    std::optional<TimePoint> ts;
    if (withEntries) {
      entry = DebugLogSnapshot::parseLine(piece, &replaced);
      if (entry) ts = entry->ts;
    } else {
      ts = DebugLogSnapshot::stampOf(piece, &replaced);
    }
    if (!ts || *ts <= cutoff) {
      ++part.dropped;
      return;
    }
    part.anyReplaced = part.anyReplaced || replaced;
    part.kept.push_back({offset, *ts, static_cast<qint32>(piece.size()), replaced});
    if (withEntries) part.entries.push_back(std::move(*entry));
  };
  // One buffer for the part: the start of a line cut by the block's end,
  // then the next block read in after it.
  QByteArray buffer;
  qsizetype carried = 0;
  qint64 bufferAt = begin;  // where the buffer starts in the file
  for (qint64 at = begin; at < end;) {
    const qint64 wanted = std::min(kBlock, end - at);
    buffer.resize(carried + wanted);
    qint64 got = 0;
    while (got < wanted) {
      const ssize_t read = ::pread(file.handle(), buffer.data() + carried + got, wanted - got, at + got);
      if (read <= 0) throw std::runtime_error(fileError(file).toStdString());
      got += read;
    }
    at += wanted;
    const QByteArrayView filled(buffer.constData(), carried + wanted);
    qsizetype from = 0;
    for (qsizetype lineEnd; (lineEnd = filled.indexOf('\n', from)) >= 0; from = lineEnd + 1)
      take(filled.sliced(from, lineEnd - from), bufferAt + from);
    carried = filled.size() - from;
    std::memmove(buffer.data(), buffer.constData() + from, static_cast<size_t>(carried));
    bufferAt += from;
  }
  if (carried > 0) take(QByteArrayView(buffer.constData(), carried), bufferAt);
  return part;
}

// Where the parts of a read begin: the file cut in `parts` even pieces (0:
// as many as the cores and the size are worth), each cut moved to just
// after the next line end.
std::vector<qint64> partStarts(const QFile& file, qint64 size, size_t parts) {
  constexpr size_t kPartBytes = 4 << 20;
  if (parts == 0) parts = partsFor(static_cast<size_t>(size), kPartBytes);
  std::vector<qint64> starts{0};
  for (size_t part = 1; part < parts; ++part) {
    qint64 at = std::max(starts.back(), static_cast<qint64>(static_cast<double>(size) * part / parts));
    for (;;) {
      const QByteArray block = DebugLogSnapshot::readAt(file, {at, std::min<qint64>(4096, size - at)});
      const qsizetype lineEnd = block.indexOf('\n');
      if (block.isEmpty()) {
        at = size;
        break;
      }
      if (lineEnd >= 0) {
        at += lineEnd + 1;
        break;
      }
      at += block.size();
    }
    if (at >= size) break;
    starts.push_back(at);
  }
  return starts;
}

// One read of the open journal, its parts on all cores: the lines that are
// entries stamped after the cutoff, in file order, with their entries when
// asked for; the other lines are dropped from the file. The rewrite is
// skipped when it would give the bytes the file holds (only the empty
// piece after the last line end dropped), so a read of a large journal
// without old lines writes nothing.
ScanPart scanAndPrune(QFile& file, TimePoint cutoff, bool withEntries, size_t parts) {
  const qint64 size = file.size();
  const std::vector<qint64> starts = partStarts(file, size, parts);
  std::vector<ScanPart> found(starts.size());
  runParts(found.size(), [&](size_t part) {
    const qint64 end = part + 1 < starts.size() ? starts[part + 1] : size;
    found[part] = scanPart(file, starts[part], end, cutoff, withEntries);
  });
  ScanPart all;
  size_t keptCount = 0;
  for (const ScanPart& part : found) keptCount += part.kept.size();
  all.kept.reserve(keptCount);
  all.entries.reserve(withEntries ? keptCount : 0);
  for (ScanPart& part : found) {
    all.kept.insert(all.kept.end(), part.kept.begin(), part.kept.end());
    std::move(part.entries.begin(), part.entries.end(), std::back_inserter(all.entries));
    all.dropped += part.dropped;
    all.anyReplaced = all.anyReplaced || part.anyReplaced;
    part = ScanPart{};
  }
  // An empty file is one empty piece.
  const bool endsWithLineEnd = size == 0 || DebugLogSnapshot::readAt(file, {size - 1, 1}) == "\n";
  if (endsWithLineEnd) ++all.dropped;
  const bool unchanged = endsWithLineEnd && all.dropped == 1 && !all.kept.empty() && !all.anyReplaced;
  if (all.dropped == 0 || unchanged) return all;

  QSaveFile out(file.fileName());
  bool written = out.open(QIODevice::WriteOnly);
  // Kept lines that follow one another in the file go over as one block,
  // with the line ends between them.
  constexpr qint64 kBlock = 1 << 20;
  for (size_t first = 0; first < all.kept.size() && written;) {
    const KeptLine& line = all.kept[first];
    size_t next = first + 1;
    qint64 end = line.offset + line.length;
    if (!line.replaced) {
      while (next < all.kept.size() && !all.kept[next].replaced && all.kept[next].offset == end + 1 &&
             all.kept[next].offset + all.kept[next].length - line.offset <= kBlock)
        end = all.kept[next].offset + all.kept[next++].length;
    }
    QByteArray bytes = DebugLogSnapshot::readAt(file, {line.offset, static_cast<qint32>(end - line.offset)});
    if (bytes.size() != end - line.offset) throw std::runtime_error(fileError(file).toStdString());
    if (line.replaced) bytes = QString::fromUtf8(bytes).toUtf8();
    written = out.write(bytes + '\n') == bytes.size() + 1;
    first = next;
  }
  if (all.kept.empty()) written = written && out.write("\n") == 1;
  if (!written || !out.commit()) throw std::runtime_error(fileError(out).toStdString());
  return all;
}

// The journal opened for a read; none when there is no file.
std::unique_ptr<QFile> openJournal(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->exists()) return nullptr;
  if (!file->open(QIODevice::ReadOnly)) throw std::runtime_error(fileError(*file).toStdString());
  return file;
}

std::vector<DebugLogEntry> readAndPrune(const QString& path, TimePoint cutoff, size_t parts) {
  const std::unique_ptr<QFile> file = openJournal(path);
  if (!file) return {};
  std::vector<DebugLogEntry> entries = scanAndPrune(*file, cutoff, true, parts).entries;
  // Newest first; of two with the same stamp the later line first.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DebugLogEntry& a, const DebugLogEntry& b) { return a.ts > b.ts; });
  return entries;
}

std::shared_ptr<const DebugLogSnapshot> snapshotAndPrune(const QString& path, TimePoint cutoff, size_t parts) {
  std::unique_ptr<QFile> file = openJournal(path);
  if (!file) return std::make_shared<DebugLogSnapshot>();
  std::vector<KeptLine> kept = scanAndPrune(*file, cutoff, false, parts).kept;
  // As the list is ordered, in place: the later line is the one further on.
  std::sort(kept.begin(), kept.end(), [](const KeptLine& a, const KeptLine& b) {
    return a.ts != b.ts ? a.ts > b.ts : a.offset > b.offset;
  });
  std::vector<DebugLogSnapshot::Line> lines;
  lines.reserve(kept.size());
  for (const KeptLine& line : kept) lines.push_back(line.line());
  return std::make_shared<DebugLogSnapshot>(std::move(file), std::move(lines));
}

// The line an entry is written as, for telling the same line again.
std::string lineOf(const DebugLogEntry& entry) {
  return entry.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void removeLines(const QString& path, const std::vector<DebugLogEntry>& entries) {
  QFile file(path);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(fileError(file).toStdString());
  const QStringList pieces = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  file.close();

  std::multiset<std::string> unmatched;
  for (const DebugLogEntry& entry : entries) unmatched.insert(lineOf(entry));
  QStringList kept;
  for (const QString& piece : pieces) {
    const auto entry = DebugLogEntry::fromJson(nlohmann::json::parse(piece.toStdString(), nullptr, false));
    const auto match = entry ? unmatched.find(lineOf(*entry)) : unmatched.end();
    if (match == unmatched.end()) {
      kept << piece;
    } else {
      unmatched.erase(match);
    }
  }
  if (kept.size() == pieces.size()) return;
  writeWhole(path, kept.isEmpty() ? QByteArray() : (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// A read that fails is printed and answers `empty`.
template <typename T, typename Read>
T readOrSay(T empty, Read read) {
  try {
    return read();
  } catch (const std::exception& e) {
    say(QStringLiteral("Failed to read logs: ") + QString::fromUtf8(e.what()));
    return empty;
  }
}

std::u32string codePoints(const std::string& text) {
  return QString::fromStdString(text).toStdU32String();
}

}  // namespace

struct DebugLogService::Impl {
  std::optional<QString> fixedPath;
  size_t readParts = 0;
  QThreadPool queue;  // one thread, so the work runs in call order
  // The file known to be owner-only; touched by the queue's work alone.
  QString privatePath;

  QString path() const {
    return fixedPath.value_or(storage_paths::documentsFolder() + QStringLiteral("/debug_logs.jsonl"));
  }

  // Before anything else touches the journal: whatever stands at its name
  // and is no file of its owner (a folder, a link, another user's file) is
  // kept aside, so that no write fails on it for good or follows a link out
  // of the folder; a journal left readable by others (an earlier build made
  // it so) is tightened. New files are made owner-only, and a rewrite keeps
  // the mode of the file it replaces.
  void keepPrivate(const QString& path) {
    if (path == privatePath) return;
    keepUnfitAside(path, StoreEntry::file, "[DEBUG_LOG]", "starting a new journal");
    if (!QFile::exists(path)) return;
    if (!QFile::setPermissions(path, kOwnerOnly)) say(QStringLiteral("Failed to make the log private: ") + path);
    privatePath = path;
  }

  // The work runs on the queue with the journal's path.
  template <typename R, typename Work>
  QFuture<R> enqueue(Work work) {
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    queue.start([this, path = path(), promise, work = std::move(work)]() mutable {
      keepPrivate(path);
      if constexpr (std::is_void_v<R>) {
        work(path);
      } else {
        promise->addResult(work(path));
      }
      promise->finish();
    });
    return future;
  }
};

DebugLogService& DebugLogService::instance() {
  static DebugLogService service;
  return service;
}

DebugLogService::DebugLogService(std::optional<QString> filePath, size_t readParts)
    : impl_(std::make_unique<Impl>()) {
  impl_->fixedPath = std::move(filePath);
  impl_->readParts = readParts;
  impl_->queue.setMaxThreadCount(1);
}

DebugLogService::~DebugLogService() { impl_->queue.waitForDone(); }

bool DebugLogService::isSensitiveLogUrl(const std::string& url) {
  QString path = QUrl(QString::fromStdString(url)).path(QUrl::FullyDecoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.endsWith(QLatin1String("/connection/regions"))) return false;
  return path.contains(QLatin1String("/connection/")) || path.contains(QLatin1String("/auth/"));
}

std::optional<std::string> DebugLogService::redactBody(const std::optional<std::string>& body,
                                                       const std::string& url) {
  if (!body) return std::nullopt;
  if (!isSensitiveLogUrl(url)) return body;
  return "<redacted " + std::to_string(codePoints(*body).size()) + "b>";
}

std::optional<std::string> DebugLogService::truncate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::u32string chars = codePoints(*text);
  if (chars.size() <= static_cast<size_t>(kMaxBodyChars)) return text;
  return QString::fromStdU32String(chars.substr(0, kMaxBodyChars)).toStdString() + "… [truncated]";
}

QFuture<void> DebugLogService::log(std::string method, std::string url,
                                   std::optional<int64_t> statusCode,
                                   std::optional<int64_t> durationMs,
                                   std::optional<std::string> error,
                                   std::optional<std::string> requestBody,
                                   std::optional<std::string> responseBody) {
  DebugLogEntry entry;
  entry.ts = Scheduler::current().now();
  entry.tsText = formatIsoLocal(entry.ts);
  entry.method = std::move(method);
  entry.status = statusCode;
  entry.dur = durationMs;
  entry.req = truncate(redactBody(requestBody, url));
  entry.res = truncate(redactBody(responseBody, url));
  entry.err = std::move(error);
  entry.url = std::move(url);
  const QByteArray line = QByteArray::fromStdString(
      entry.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return impl_->enqueue<void>([line](const QString& path) { appendLine(path, line); });
}

QCoro::Task<std::vector<DebugLogEntry>> DebugLogService::getLogs() {
  const TimePoint cutoff = Scheduler::current().now() - kKeep;
  // Built outside the co_await: GCC 12 mishandles closures made inside it.
  auto read = [cutoff, parts = impl_->readParts](const QString& path) {
    return readOrSay(std::vector<DebugLogEntry>{}, [&] { return readAndPrune(path, cutoff, parts); });
  };
  QFuture<std::vector<DebugLogEntry>> done = impl_->enqueue<std::vector<DebugLogEntry>>(std::move(read));
  co_return co_await done;
}

QCoro::Task<std::shared_ptr<const DebugLogSnapshot>> DebugLogService::getLogSnapshot() {
  const TimePoint cutoff = Scheduler::current().now() - kKeep;
  auto read = [cutoff, parts = impl_->readParts](const QString& path) {
    return readOrSay(std::shared_ptr<const DebugLogSnapshot>(std::make_shared<DebugLogSnapshot>()),
                     [&] { return snapshotAndPrune(path, cutoff, parts); });
  };
  QFuture<std::shared_ptr<const DebugLogSnapshot>> done =
      impl_->enqueue<std::shared_ptr<const DebugLogSnapshot>>(std::move(read));
  co_return co_await done;
}

QCoro::Task<void> DebugLogService::clear() {
  auto empty = [](const QString& path) {
    if (!QFile::exists(path)) return;
    try {
      writeWhole(path, QByteArray());
    } catch (const std::exception& e) {
      say(QStringLiteral("Failed to clear logs: ") + QString::fromUtf8(e.what()));
    }
  };
  QFuture<void> done = impl_->enqueue<void>(std::move(empty));
  co_await done;
}

QCoro::Task<void> DebugLogService::remove(std::vector<DebugLogEntry> entries) {
  auto take = [entries = std::move(entries)](const QString& path) {
    try {
      removeLines(path, entries);
    } catch (const std::exception& e) {
      say(QStringLiteral("Failed to clear logs: ") + QString::fromUtf8(e.what()));
    }
  };
  QFuture<void> done = impl_->enqueue<void>(std::move(take));
  co_await done;
}

}  // namespace qel
