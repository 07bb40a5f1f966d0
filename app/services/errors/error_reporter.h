// Our client of the error-reporting service: options, scope (tags, user,
// breadcrumbs), event capture, and delivery through an on-disk queue, so an
// event made while the collector is unreachable is sent later.
#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/errors/dsn.h"
#include "app/services/errors/error_event.h"

namespace qel {

class HttpClient;

struct ReportOptions {
  std::string dsn;
  std::string release;
  std::string distribution;
  std::string environment;
  double sampleRate = 1.0;  // share of events that are sent
  // The client's own console lines below this level are not printed.
  ReportLevel diagnosticLevel = ReportLevel::debug;
  // Answers the event to send (changed or not) or none to drop it.
  std::function<std::optional<ErrorEvent>(ErrorEvent)> beforeSend;
  // Envelopes wait here; "" means storage_paths::dataFolder() + "/error_reports".
  std::string queueFolder;
};

class ErrorReporter {
 public:
  static constexpr size_t kMaxBreadcrumbs = 100;

  static ErrorReporter& instance();

  ErrorReporter();
  ~ErrorReporter();

  // A DSN that does not parse leaves the client disabled: events are
  // dropped. Sends what earlier runs left queued.
  QCoro::Task<void> init(ReportOptions options);
  bool enabled() const;

  void setTag(const std::string& key, const std::string& value);
  void setUser(std::optional<ReportUser> user);
  void addBreadcrumb(Breadcrumb breadcrumb);

  // Builds an error event from what was thrown, with the stack.
  QCoro::Task<void> captureException(std::exception_ptr error,
                                     StackTrace stack = StackTrace::current(1));
  // Queues the event, then sends the queue; never throws. True when the
  // event is in the queue: false when reporting is off, the event was
  // sampled out or dropped by the before-send hook, or the queue could not
  // be written. A caller that deletes its source once reported waits for
  // true.
  QCoro::Task<bool> captureEvent(ErrorEvent event);
  // Sends what is queued, oldest first, until the collector fails.
  QCoro::Task<void> flush();

 private:
  QCoro::Task<bool> sendQueue();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel
