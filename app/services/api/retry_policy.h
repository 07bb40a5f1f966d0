// Three attempts for calls that may be repeated: after a network failure or
// a 429, 502, 503 or 504 the call runs again 400 ms and then 800 ms later.
#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

#include "app/services/api/reply_reader.h"

namespace qel {

using JsonCall = std::function<QCoro::Task<Json>()>;

bool isRetryable(const std::exception_ptr& error);

// The last attempt's failure, or one that is not retryable, propagates
// unchanged.
QCoro::Task<Json> withRetry(JsonCall call);

}  // namespace qel
