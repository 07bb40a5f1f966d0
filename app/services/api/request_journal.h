// The bookkeeping of backend requests: each request takes the next number of
// the process, waits as pending until its reply or failure, and ends as one
// entry of the debug request log.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "app/services/errors/stack_trace.h"
#include "app/services/net/http_client.h"

namespace qel {

class RequestJournal {
 public:
  // Answers the request's number. " (retry)" is taken off the method.
  int64_t logRequest(const std::string& method, const std::string& url,
                     const std::optional<std::string>& body);
  void logResponse(int64_t number, const HttpResponse& reply, int64_t elapsedMicros);
  // Also reports the error, unless the backend or the caller caused it.
  void logError(int64_t number, const std::exception_ptr& error, const StackTrace& stack,
                int64_t elapsedMicros);

 private:
  struct Pending {
    std::string method;
    std::string url;
    std::optional<std::string> body;
  };
  std::optional<Pending> take(int64_t number);

  std::map<int64_t, Pending> pending_;
};

}  // namespace qel
