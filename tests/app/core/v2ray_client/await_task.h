// Runs a task to completion on the test's event loop.
#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "support/event_loop/run_until.h"

namespace qel::testing {

namespace detail {

// The state the runner coroutine shares with finish(). done turns true once the task has ended,
// whether it returned or threw, and error keeps whatever it threw.
struct Outcome {
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::optional<T>* value, Outcome* outcome) {
  try {
    value->emplace(co_await std::move(task));
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

inline QCoro::Task<void> collect(QCoro::Task<void> task, Outcome* outcome) {
  try {
    co_await std::move(task);
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

// Runs the event loop until done is set, throwing "task did not finish" if RunUntil gives up.
// Otherwise it rethrows the task's exception in the caller's frame.
inline void finish(const Outcome& outcome) {
  if (!RunUntil([&] { return outcome.done; })) throw std::runtime_error("task did not finish");
  if (outcome.error) std::rethrow_exception(outcome.error);
}

}  // namespace detail

template <typename T>
T Await(QCoro::Task<T> task) {
  detail::Outcome outcome;
  if constexpr (std::is_void_v<T>) {
    auto runner = detail::collect(std::move(task), &outcome);
    detail::finish(outcome);
  } else {
    std::optional<T> value;
    auto runner = detail::collect<T>(std::move(task), &value, &outcome);
    detail::finish(outcome);
    return std::move(*value);
  }
}

}  // namespace qel::testing
