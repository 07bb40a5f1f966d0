// Turns the Qt event loop until a condition holds or a bound passes (by
// default only the guard against a hang).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "support/hang_guard/hang_guard.h"

namespace qel::testing {

inline bool RunUntil(const std::function<bool()>& done, int timeout_ms = kHangGuardMs) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Turns the loop until the queue is empty, so that nothing queued is left.
inline void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace qel::testing

namespace qel::testing {

// One application object per test program, made on first use. A test that
// needs a richer one (QApplication for menus) makes it first; later asks for
// a plainer kind get that one.
template <typename App = QCoreApplication>
App& EnsureApplication() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<App*>(QCoreApplication::instance())) return *existing;
  static App* app = new App(argc, argv);
  return *app;
}

}  // namespace qel::testing

namespace qel::testing {

// Runs a task to its end on the event loop and hands back its value or
// rethrows its exception (QCoro::waitFor would wait forever on a throw).
template <typename T>
T Await(QCoro::Task<T> task, int timeout_ms = kHangGuardMs) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto runner = [](QCoro::Task<T> awaited, std::optional<T>& out, std::exception_ptr& failure,
                   bool& finished) -> QCoro::Task<void> {
    try {
      out.emplace(co_await std::move(awaited));
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
  };
  auto running = runner(std::move(task), value, error, done);
  if (!RunUntil([&] { return done; }, timeout_ms)) throw std::runtime_error("task timed out");
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

inline void Await(QCoro::Task<void> task, int timeout_ms = kHangGuardMs) {
  std::exception_ptr error;
  bool done = false;
  auto runner = [](QCoro::Task<void> awaited, std::exception_ptr& failure,
                   bool& finished) -> QCoro::Task<void> {
    try {
      co_await std::move(awaited);
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
  };
  auto running = runner(std::move(task), error, done);
  if (!RunUntil([&] { return done; }, timeout_ms)) throw std::runtime_error("task timed out");
  if (error) std::rethrow_exception(error);
}

}  // namespace qel::testing
