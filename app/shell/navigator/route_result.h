// The one result of a route pushed for a result, and the awaiter of it.
#pragma once

#include <QTimer>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>

namespace qel {

// Shared by the route and the waiting coroutine, so either may go first.
struct RouteResultSlot : std::enable_shared_from_this<RouteResultSlot> {
  std::optional<QVariant> value;
  std::coroutine_handle<> waiting;

  // Only the first completion counts. The waiter resumes on a later turn of
  // the event loop, never inside the navigator's call that closed the route.
  void complete(const QVariant& result) {
    if (value) return;
    value = result;
    if (waiting) resumeLater();
  }

  void resumeLater() {
    QTimer::singleShot(0, [self = shared_from_this()] {
      if (auto handle = std::exchange(self->waiting, nullptr)) handle.resume();
    });
  }
};

// co_await of a slot. Destroyed with a frame that is torn down while it
// waits, it forgets the frame, so a late completion resumes nothing.
class RouteResultAwaiter {
 public:
  explicit RouteResultAwaiter(std::shared_ptr<RouteResultSlot> slot) : slot_(std::move(slot)) {}
  ~RouteResultAwaiter() {
    if (slot_) slot_->waiting = nullptr;
  }
  RouteResultAwaiter(RouteResultAwaiter&& other) noexcept : slot_(std::move(other.slot_)) {}
  RouteResultAwaiter& operator=(RouteResultAwaiter&&) = delete;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    slot_->waiting = handle;
    if (slot_->value) slot_->resumeLater();
  }
  QVariant await_resume() const { return *slot_->value; }

 private:
  std::shared_ptr<RouteResultSlot> slot_;
};

}  // namespace qel
