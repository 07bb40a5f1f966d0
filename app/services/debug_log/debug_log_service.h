// The local journal of backend requests and tagged diagnostic events:
// "debug_logs.jsonl" in the documents folder, one compact JSON object per
// line. Every append, read, rewrite and clear runs on one serial queue off
// the UI thread, in the order of the calls, so nothing is lost or mixed.
#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/debug_log/debug_log_entry.h"
#include "app/services/debug_log/debug_log_snapshot.h"

namespace qel {

class DebugLogService {
 public:
  static constexpr int kMaxBodyChars = 500;
  static constexpr std::chrono::hours kKeep{72};

  static DebugLogService& instance();

  // The file follows storage_paths::documentsFolder() unless given. A read
  // cuts the file into `readParts` parts at line ends and reads them at
  // once; 0: one part per core, each of some megabytes.
  explicit DebugLogService(std::optional<QString> filePath = std::nullopt, size_t readParts = 0);
  ~DebugLogService();

  // Stamps the entry now and queues its append. The future completes when
  // the line is written (or the write failed and was printed); callers need
  // not wait for it.
  QFuture<void> log(std::string method, std::string url, std::optional<int64_t> statusCode = {},
                    std::optional<int64_t> durationMs = {}, std::optional<std::string> error = {},
                    std::optional<std::string> requestBody = {},
                    std::optional<std::string> responseBody = {});

  // The entries of the last 72 hours, newest first; prunes the file.
  QCoro::Task<std::vector<DebugLogEntry>> getLogs();
  // The same entries and the same pruning, each entry parsed only when
  // asked for: for a reader that shows a few of many.
  QCoro::Task<std::shared_ptr<const DebugLogSnapshot>> getLogSnapshot();
  QCoro::Task<void> clear();
  // Takes the lines of these entries out of the file, one line per entry,
  // and keeps every other line, also those appended since the entries were
  // read. Failures are printed.
  QCoro::Task<void> remove(std::vector<DebugLogEntry> entries);

  // Bodies of sign-in and connection requests are never written; the
  // decision reads the request's path only.
  static bool isSensitiveLogUrl(const std::string& url);
  static std::optional<std::string> redactBody(const std::optional<std::string>& body,
                                               const std::string& url);
  static std::optional<std::string> truncate(const std::optional<std::string>& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel
