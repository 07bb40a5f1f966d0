// Lifetime guard of the engine's worker threads: the plug-in's destructor
// waits until every worker holding a guard has left. The shared state
// outlives the plug-in for as long as any guard or worker refers to it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarn {

struct LifetimeState;

class WorkerLifetime {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class WorkerLifetime;
    explicit Guard(std::shared_ptr<LifetimeState> state) : state_(std::move(state)) {}
    std::shared_ptr<LifetimeState> state_;
  };

  WorkerLifetime();
  // An empty result once shutting down: the worker must end without a reply.
  std::optional<Guard> Enter() const;
  bool IsShuttingDown() const;
  // Sets shutting down, runs `once_set` (which may wake the workers: they
  // now see the flag), and waits until no guard is held.
  void ShutDownAndWait(const std::function<void()>& once_set = {}) const;
  // Takes a guard on the calling thread, then runs `work` on a new detached
  // thread holding it. Answers false (and runs nothing) when shutting down.
  bool StartWorker(std::function<void()> work) const;

 private:
  std::shared_ptr<LifetimeState> state_;
};

struct LifetimeState {
  std::mutex lock;
  std::condition_variable left;
  int active = 0;
  bool shutting_down = false;
};

}  // namespace tarn
