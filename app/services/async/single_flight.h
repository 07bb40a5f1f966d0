// One shared run of an operation that several callers await: the first call
// starts it, the calls made while it runs wait for the same outcome (value
// or exception), and the next call after it ended starts a new run.
#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/async/spawn.h"

namespace qel {

template <typename T>
class SingleFlight {
 public:
  bool inFlight() const { return *slot_ != nullptr; }

  // Runs `start` unless a run is in flight; answers that run's outcome.
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> start) {
    std::shared_ptr<Flight> flight = *slot_;
    if (!flight) {
      flight = std::make_shared<Flight>();
      *slot_ = flight;
      spawn(drive(flight, slot_, std::move(start)), "SingleFlight");
    }
    // A named awaiter: GCC 12 destroys a temporary one twice.
    Waiter waiter{flight};
    co_return co_await waiter;
  }

 private:
  struct Flight {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiting;
  };
  using Slot = std::shared_ptr<std::shared_ptr<Flight>>;

  struct Waiter {
    std::shared_ptr<Flight> flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> waiter) { flight->waiting.push_back(waiter); }
    T await_resume() {
      if (flight->error) std::rethrow_exception(flight->error);
      return *flight->value;
    }
  };

  // The slot is shared with the run, so the owner may go away meanwhile.
  static QCoro::Task<void> drive(std::shared_ptr<Flight> flight, Slot slot,
                                 std::function<QCoro::Task<T>()> start) {
    try {
      flight->value.emplace(co_await start());
    } catch (...) {
      flight->error = std::current_exception();
    }
    flight->done = true;
    if (*slot == flight) slot->reset();
    auto waiting = std::move(flight->waiting);
    for (auto waiter : waiting) waiter.resume();
  }

  Slot slot_ = std::make_shared<std::shared_ptr<Flight>>();
};

}  // namespace qel
