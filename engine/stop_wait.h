// Waits that a stop cuts short: a start in flight must give up at its next
// step once a stop (or the engine's end) has come, not after its timeouts.
#pragma once

#include <stop_token>

namespace tarn {

// A descriptor that becomes readable once `stop` is requested, for waits
// in poll() beside sockets. Without a stop it never becomes readable.
class StopFd {
 public:
  explicit StopFd(const std::stop_token& stop);
  StopFd(const StopFd&) = delete;
  StopFd& operator=(const StopFd&) = delete;

  // -1 when no descriptor could be made: a stop is then seen between waits.
  int get() const { return fd_.fd; }

 private:
  struct Owned {
    Owned();
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned();
    int fd;
  };
  struct Signal {
    int fd;
    void operator()() const;
  };
  // Closed only after the callback is gone, so no stop writes to it then.
  Owned fd_;
  std::stop_callback<Signal> callback_;
};

}  // namespace tarn
