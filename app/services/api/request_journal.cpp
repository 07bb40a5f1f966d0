/*
 * Numbers each backend request and keeps its method, URL and body in a map until logResponse or
 * logError takes it out, then writes one debug log entry. A number with no pending entry still
 * gets an entry, with "?" for whatever is missing. Errors also go to the error reporter, except
 * network, timeout, abort and API failures.
 */
#include "app/services/api/request_journal.h"

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/errors/error_reporter.h"

namespace qel {
namespace {

// Shared by every backend client of the process: the first request is 1.
int64_t nextRequestNumber() {
  static int64_t counter = 0;
  return ++counter;
}

// A backend out of reach (refused, reset, silent) is the everyday case the
// fail-over serves; reporting it would crowd the bounded report queue out
// of the failures nobody expected.
bool worthReporting(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SocketException&) {
    return false;
  } catch (const TimeoutException&) {
    return false;
  } catch (const HttpClientException&) {
    return false;
  } catch (const RequestAbortedException&) {
    return false;
  } catch (const ApiException&) {
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace

int64_t RequestJournal::logRequest(const std::string& method, const std::string& url,
                                   const std::optional<std::string>& body) {
  const int64_t number = nextRequestNumber();
  std::string plain = method;
  // Only the first " (retry)" is erased; 8 is that marker's length, so "GET (retry)" becomes
  // "GET".
  if (const auto at = plain.find(" (retry)"); at != std::string::npos) plain.erase(at, 8);
  // The counter only grows, so a new number never overwrites another pending entry.
  pending_[number] = Pending{plain, url, body};
  return number;
}

std::optional<RequestJournal::Pending> RequestJournal::take(int64_t number) {
  const auto it = pending_.find(number);
  if (it == pending_.end()) return std::nullopt;
  Pending pending = std::move(it->second);
  pending_.erase(it);
  return pending;
}

void RequestJournal::logResponse(int64_t number, const HttpResponse& reply, int64_t elapsedMicros) {
  const auto pending = take(number);
  // Without a pending entry the URL comes from the reply itself, and becomes "?" when that is
  // empty too.
  std::string url = pending ? pending->url : reply.url.toString().toStdString();
  if (url.empty()) url = "?";
  const std::string body = reply.text().toStdString();
  // Elapsed microseconds are logged as whole milliseconds, truncated, so 1999 µs becomes 1 ms. An
  // empty reply body is logged as none.
  DebugLogService::instance().log(pending ? pending->method : "?", url, reply.status, elapsedMicros / 1000,
                                  std::nullopt, pending ? pending->body : std::nullopt,
                                  body.empty() ? std::nullopt : std::optional<std::string>(body));
}

void RequestJournal::logError(int64_t number, const std::exception_ptr& error, const StackTrace& stack,
                              int64_t elapsedMicros) {
  const auto pending = take(number);
  DebugLogService::instance().log(pending ? pending->method : "?", pending ? pending->url : "?", std::nullopt,
                                  elapsedMicros / 1000, errorText(error), pending ? pending->body : std::nullopt);
  // The report runs as its own spawned task, so logError returns without waiting for it.
  if (worthReporting(error)) spawn(ErrorReporter::instance().captureException(error, stack), "RequestJournal");
}

}  // namespace qel
