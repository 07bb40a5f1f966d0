#include "app/services/debug_log/debug_log_service.h"

#include <QDebug>
#include <QFile>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <QCoroFuture>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include "app/services/debug_log/iso_time.h"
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
  DebugLogSnapshot::Line line;
  TimePoint ts;
  bool replaced;  // read with replacement characters
};

// One pass over the open journal: every line that is an entry stamped after
// the cutoff goes to `keep`, in file order; the others are dropped from the
// file. The rewrite is skipped when it would give the bytes the file holds
// (only the empty piece after the last line end dropped), so a read of a
// large journal without old lines writes nothing.
std::vector<KeptLine> scanAndPrune(QFile& file, TimePoint cutoff, const std::function<void(DebugLogEntry&&)>& keep) {
  std::vector<KeptLine> kept;
  size_t dropped = 0;
  bool anyReplaced = false;
  bool endsWithLineEnd = true;  // an empty file is one empty piece
  qint64 offset = 0;
  while (!file.atEnd()) {
    QByteArray piece = file.readLine();
    if (piece.isEmpty()) throw std::runtime_error(fileError(file).toStdString());
    const qint64 length = piece.size();
    endsWithLineEnd = piece.endsWith('\n');
    if (endsWithLineEnd) piece.chop(1);
    bool replaced = false;
    auto entry = DebugLogSnapshot::parseLine(piece, &replaced);
    if (entry && entry->ts > cutoff) {
      anyReplaced = anyReplaced || replaced;
      kept.push_back({{offset, piece.size()}, entry->ts, replaced});
      keep(std::move(*entry));
    } else {
      ++dropped;
    }
    offset += length;
  }
  if (endsWithLineEnd) ++dropped;
  const bool unchanged = endsWithLineEnd && dropped == 1 && !kept.empty() && !anyReplaced;
  if (dropped == 0 || unchanged) return kept;

  QSaveFile out(file.fileName());
  bool written = out.open(QIODevice::WriteOnly);
  for (const KeptLine& line : kept) {
    QByteArray bytes = DebugLogSnapshot::readAt(file, line.line);
    if (line.replaced) bytes = QString::fromUtf8(bytes).toUtf8();
    written = written && out.write(bytes + '\n') == bytes.size() + 1;
  }
  if (kept.empty()) written = written && out.write("\n") == 1;
  if (!written || !out.commit()) throw std::runtime_error(fileError(out).toStdString());
  return kept;
}

// Newest first; of two with the same stamp the later line first.
template <typename T, typename StampOf>
void sortNewestFirst(std::vector<T>& items, StampOf stampOf) {
  std::reverse(items.begin(), items.end());
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return stampOf(a) > stampOf(b); });
}

// The journal opened for a read; none when there is no file.
std::unique_ptr<QFile> openJournal(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->exists()) return nullptr;
  if (!file->open(QIODevice::ReadOnly)) throw std::runtime_error(fileError(*file).toStdString());
  return file;
}

std::vector<DebugLogEntry> readAndPrune(const QString& path, TimePoint cutoff) {
  const std::unique_ptr<QFile> file = openJournal(path);
  if (!file) return {};
  std::vector<DebugLogEntry> entries;
  scanAndPrune(*file, cutoff, [&](DebugLogEntry&& entry) { entries.push_back(std::move(entry)); });
  sortNewestFirst(entries, [](const DebugLogEntry& entry) { return entry.ts; });
  return entries;
}

std::shared_ptr<const DebugLogSnapshot> snapshotAndPrune(const QString& path, TimePoint cutoff) {
  std::unique_ptr<QFile> file = openJournal(path);
  if (!file) return std::make_shared<DebugLogSnapshot>();
  std::vector<KeptLine> kept = scanAndPrune(*file, cutoff, [](DebugLogEntry&&) {});
  sortNewestFirst(kept, [](const KeptLine& line) { return line.ts; });
  std::vector<DebugLogSnapshot::Line> lines;
  lines.reserve(kept.size());
  for (const KeptLine& line : kept) lines.push_back(line.line);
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
  QThreadPool queue;  // one thread, so the work runs in call order
  // The file known to be owner-only; touched by the queue's work alone.
  QString privatePath;

  QString path() const {
    return fixedPath.value_or(storage_paths::documentsFolder() + QStringLiteral("/debug_logs.jsonl"));
  }

  // A journal left readable by others (an earlier build made it so) is
  // tightened before anything else touches it; new files are made
  // owner-only, and a rewrite keeps the mode of the file it replaces.
  void keepPrivate(const QString& path) {
    if (path == privatePath || !QFile::exists(path)) return;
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

DebugLogService::DebugLogService(std::optional<QString> filePath) : impl_(std::make_unique<Impl>()) {
  impl_->fixedPath = std::move(filePath);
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
  auto read = [cutoff](const QString& path) {
    return readOrSay(std::vector<DebugLogEntry>{}, [&] { return readAndPrune(path, cutoff); });
  };
  QFuture<std::vector<DebugLogEntry>> done = impl_->enqueue<std::vector<DebugLogEntry>>(std::move(read));
  co_return co_await done;
}

QCoro::Task<std::shared_ptr<const DebugLogSnapshot>> DebugLogService::getLogSnapshot() {
  const TimePoint cutoff = Scheduler::current().now() - kKeep;
  auto read = [cutoff](const QString& path) {
    return readOrSay(std::shared_ptr<const DebugLogSnapshot>(std::make_shared<DebugLogSnapshot>()),
                     [&] { return snapshotAndPrune(path, cutoff); });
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
