// One event for the error-reporting service and the pieces it is made of.
#pragma once

#include <QByteArray>

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/errors/stack_trace.h"

namespace qel {

enum class ReportLevel { debug, info, warning, error, fatal };
const char* reportLevelName(ReportLevel level);

struct ReportUser {
  std::string id;
  std::string username;
};

struct Breadcrumb {
  TimePoint timestamp{};
  std::string category;  // "navigation" for route changes
  std::string message;
  ReportLevel level = ReportLevel::info;
  std::vector<std::pair<std::string, std::string>> data;
};

struct Attachment {
  std::string fileName;
  std::string contentType;
  std::string attachmentType = "event.attachment";
  QByteArray content;
};

struct ReportedException {
  std::string type;   // the C++ type name of the exception
  std::string value;  // its what()
  StackTrace stack;
};

struct ErrorEvent {
  std::string eventId;  // 32 lower-case hexadecimal digits; made on capture when empty
  std::optional<TimePoint> timestamp;  // now when not given
  ReportLevel level = ReportLevel::error;
  std::string logger;
  std::string message;
  std::vector<std::pair<std::string, std::string>> tags;  // added over the scope's tags
  std::vector<std::string> fingerprint;
  std::optional<ReportedException> exception;
  // What was thrown, for the before-send hook; never sent.
  std::exception_ptr throwable;
  std::vector<Attachment> attachments;
};

}  // namespace qel
