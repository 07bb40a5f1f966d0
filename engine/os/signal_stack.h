// Alternate signal stacks: the crash handler runs on one, so that a thread
// that overflowed its own stack still gets its dump written.
#pragma once

namespace tarn::os {

// An alternate signal stack for the calling thread while the object lives.
// A thread that already has one keeps it.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
  ~ThreadSignalStack();

 private:
  void* area_ = nullptr;  // with its guard page; null when none was made here
};

// The same for the rest of the process's life (for threads the engine did
// not start, such as the one that installs the crash handler).
void KeepThreadSignalStack();

}  // namespace tarn::os
