// Keeps a process (a bus daemon, a resolver) stopped until the object goes,
// or, should the code under test hang, lets it go by itself so that the
// test ends and fails: an answer that came only then came while the process
// ran again.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qel::testing {

class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t process);
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  ~StoppedProcess();

  bool stopped() const { return stopped_; }
  // True while the process has been stopped all along.
  bool still_stopped() const { return !rescued_; }

 private:
  pid_t process_;
  bool stopped_ = false;
  std::atomic<bool> rescued_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool let_go_ = false;
  std::thread rescue_;
};

}  // namespace qel::testing
