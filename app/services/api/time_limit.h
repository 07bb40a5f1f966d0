// A time limit around an asynchronous call. When the limit passes first the
// caller gets TimeoutException at once; the call itself runs on and its
// outcome is dropped.
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/services/async/scheduler.h"
#include "app/services/async/spawn.h"
#include "app/services/net/http_errors.h"

namespace qel {

namespace detail {

template <typename T>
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

  struct Awaiter {
    std::shared_ptr<Race> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
  };
};

// A named coroutine, not a lambda: GCC 12 mishandles the lifetime of
// lambda coroutines started inside another coroutine.
template <typename T>
QCoro::Task<void> runRace(QCoro::Task<T> call, std::shared_ptr<Race<T>> race) {
  try {
    race->value.emplace(co_await std::move(call));
  } catch (...) {
    race->error = std::current_exception();
  }
  if (!race->settled) race->settle();
}

}  // namespace detail

template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> call, Millis limit, std::string what) {
  auto race = std::make_shared<detail::Race<T>>();
  QCoro::Task<void> driver = detail::runRace(std::move(call), race);
  spawn(std::move(driver), what);
  std::unique_ptr<Timer> deadline;
  if (!race->settled) {
    std::function<void()> expire = [race] {
      if (race->settled) return;
      race->timedOut = true;
      race->settle();
    };
    deadline = Scheduler::current().singleShot(limit, std::move(expire));
  }
  typename detail::Race<T>::Awaiter settled{race};
  co_await settled;
  if (race->timedOut)
    throw TimeoutException(what + " timed out after " + std::to_string(limit.count()) + " ms");
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(*race->value);
}

}  // namespace qel
