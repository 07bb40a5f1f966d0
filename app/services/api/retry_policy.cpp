/*
 * Repeats a JSON call up to kAttempts times, waiting between attempts on the current scheduler and
 * logging each retry to the console and the debug log. isRetryable decides which failures earn
 * another try.
 */
#include "app/services/api/retry_policy.h"

#include <QDebug>

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/scheduler.h"
#include "app/services/debug_log/debug_log_service.h"

namespace qel {
namespace {

constexpr int kAttempts = 3;
constexpr Millis kFirstDelay{400};

}  // namespace

bool isRetryable(const std::exception_ptr& error) {
  if (isNetworkFailure(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    // Rate limiting and gateway statuses count as passing; any other status, such as 500 or 404,
    // ends the call at once.
    return e.statusCode == 429 || e.statusCode == 502 || e.statusCode == 503 || e.statusCode == 504;
  } catch (...) {
    return false;
  }
}

QCoro::Task<Json> withRetry(JsonCall call) {
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr error;
    try {
      co_return co_await call();
    } catch (...) {
      error = std::current_exception();
    }
    if (attempt == kAttempts || !isRetryable(error)) std::rethrow_exception(error);
    // The delay doubles per attempt: 400 ms after the first failure and 800 ms after the second.
    // The third failure is rethrown before reaching here.
    const Millis delay = kFirstDelay * (1 << (attempt - 1));
    const std::string text = errorText(error);
    qInfo().noquote() << QString::fromStdString("[API] retry attempt=" + std::to_string(attempt) + " in " +
                                                std::to_string(delay.count()) + "ms after error: " + text);
    DebugLogService::instance().log("RETRY",
                                    "attempt=" + std::to_string(attempt) + "/" + std::to_string(kAttempts) +
                                        " delayMs=" + std::to_string(delay.count()),
                                    std::nullopt, std::nullopt, text);
    co_await Scheduler::current().sleep(delay);
  }
}

}  // namespace qel
