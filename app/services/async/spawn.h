// Starting a coroutine without awaiting it. A dropped QCoro task swallows
// its exception, so every fire-and-forget start goes through spawn(), which
// prints and reports what escapes.
#pragma once

#include <QCoroTask>

#include <string>

namespace qel {

// `where` names the caller in the console line and the error report.
void spawn(QCoro::Task<void> task, std::string where);

template <typename T>
void spawn(QCoro::Task<T> task, std::string where) {
  spawn([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)),
        std::move(where));
}

}  // namespace qel
