// A time limit around an asynchronous call. When the limit passes first the
// caller gets TimeoutException at once; the call itself runs on and its
// outcome is dropped.
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/services/async/scheduler.h"
#include "app/services/async/spawn.h"
#include "app/services/net/http_errors.h"

namespace qel {

template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> call, Millis limit, std::string what) {
  struct Race {
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;

    void settle() {
      settled = true;
      if (auto w = std::exchange(waiter, nullptr)) w.resume();
    }
  };
  auto race = std::make_shared<Race>();
  spawn(
      [](QCoro::Task<T> task, std::shared_ptr<Race> r) -> QCoro::Task<void> {
        try {
          r->value.emplace(co_await std::move(task));
        } catch (...) {
          r->error = std::current_exception();
        }
        if (!r->settled) r->settle();
      }(std::move(call), race),
      what);
  std::unique_ptr<Timer> deadline;
  if (!race->settled) {
    deadline = Scheduler::current().singleShot(limit, [race] {
      if (race->settled) return;
      race->timedOut = true;
      race->settle();
    });
  }
  struct Awaiter {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{race};
  if (race->timedOut)
    throw TimeoutException(what + " timed out after " + std::to_string(limit.count()) + " ms");
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(*race->value);
}

}  // namespace qel
