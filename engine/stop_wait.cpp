/*
 * Makes a nonblocking eventfd and registers a stop callback that writes one count to it, so poll()
 * sees a stop as readability.
 */
#include "engine/stop_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tarn {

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
