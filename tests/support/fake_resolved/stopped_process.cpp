/*
 * Stops a process with SIGSTOP and starts a thread that continues it with SIGCONT and sets
 * rescued_ if the destructor has not set let_go_ within 120 seconds. The destructor sets the flag,
 * wakes and joins that thread, then continues the process itself.
 */
#include "support/fake_resolved/stopped_process.h"

#include <signal.h>

#include <chrono>

namespace qel::testing {

namespace {
// Far beyond any bound of the engine's own.
constexpr std::chrono::seconds kRescueAfter{120};
}  // namespace

StoppedProcess::StoppedProcess(pid_t process) : process_(process) {
  stopped_ = kill(process_, SIGSTOP) == 0;
  rescue_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, kRescueAfter, [this] { return let_go_; })) {
      rescued_ = true;
      kill(process_, SIGCONT);
    }
  });
}

StoppedProcess::~StoppedProcess() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    let_go_ = true;
  }
  wake_.notify_one();
  rescue_.join();
  kill(process_, SIGCONT);
}

}  // namespace qel::testing
