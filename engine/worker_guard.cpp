/*
 * Counts worker threads in a state shared by shared_ptr, so shutdown can refuse new workers and
 * block until every guard is gone. Enter raises the count unless shutting down. Each guard's
 * destructor lowers it and notifies, and ShutDownAndWait sets the flag before it waits.
 */
#include "engine/worker_guard.h"

#include <thread>

#include "engine/engine_thread.h"

namespace tarn {

WorkerLifetime::Guard::~Guard() {
  // A moved-from guard holds no state and counts nothing.
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    --state_->active;
  }
  state_->left.notify_all();
}

WorkerLifetime::WorkerLifetime() : state_(std::make_shared<LifetimeState>()) {}

std::optional<WorkerLifetime::Guard> WorkerLifetime::Enter() const {
  std::lock_guard<std::mutex> lock(state_->lock);
  if (state_->shutting_down) return std::nullopt;
  ++state_->active;
  return Guard(state_);
}

bool WorkerLifetime::IsShuttingDown() const {
  std::lock_guard<std::mutex> lock(state_->lock);
  return state_->shutting_down;
}

void WorkerLifetime::ShutDownAndWait(const std::function<void()>& once_set) const {
  {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->shutting_down = true;
  }
  if (once_set) once_set();
  std::unique_lock<std::mutex> lock(state_->lock);
  state_->left.wait(lock, [this] { return state_->active == 0; });
}

bool WorkerLifetime::StartWorker(std::function<void()> work) const {
  std::optional<Guard> guard = Enter();
  if (!guard) return false;
  // The guard rides in the thread's closure and is released only when that closure is destroyed
  // after work returns.
  StartEngineThread([guard = std::move(*guard), work = std::move(work)]() mutable { work(); }).detach();
  return true;
}

}  // namespace tarn
