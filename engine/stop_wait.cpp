#include "engine/stop_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarn {

bool SleepUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock<std::mutex> held(lock);
  woken.wait_for(held, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

void StopFd::Signal::operator()() const {
  if (fd < 0) return;
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

StopFd::Owned::Owned() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopFd::Owned::~Owned() {
  if (fd >= 0) close(fd);
}

StopFd::StopFd(const std::stop_token& stop) : callback_(stop, Signal{fd_.fd}) {}

}  // namespace tarn
