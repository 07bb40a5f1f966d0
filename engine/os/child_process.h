// A child process with its standard output and standard error on one pipe,
// read line by line on a thread of its own. The child runs in a process
// group of its own, inherits no descriptor but stdin (the null device),
// stdout and stderr, and dies with the engine's process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn::os {

// How a child ended: the code it exited with, or the signal that ended it.
struct ChildExit {
  int code = 0;
  int signal = 0;  // 0 when it exited by itself
};

class ChildProcess {
 public:
  using LineCallback = std::function<void(const std::string&)>;
  using ExitCallback = std::function<void(const ChildExit&)>;
  // Grace of a destruction without an earlier stop.
  static constexpr int kDestroyGraceMs = 500;
  // Wait for the end after the kill.
  static constexpr int kKillWaitMs = 2000;
  // Wait for the output of processes that left the group before the reader
  // is told to give up.
  static constexpr int kReaderDrainMs = 500;

  ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts `executable` with `arguments` (no shell) in `folder`; the callback
  // gets every output line on the reader thread. `on_exit`, when given, runs
  // on the reader thread as soon as the process ends by itself (not when
  // Stop ends it), after the output it wrote before; the process stays
  // unreaped until Stop. False when a process is still held or it could
  // not be started.
  bool Spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
             const std::filesystem::path& folder, LineCallback callback,
             ExitCallback on_exit = {});
  // A process is held and has not ended.
  bool IsRunning() const;
  // Interrupts the process group, kills it after `grace_ms`, and returns
  // when the reader has ended; a descendant that still holds the pipe
  // cannot hold the stop up for longer than kReaderDrainMs.
  void Stop(int grace_ms);
  // The process id, also its group's; 0 when none is held.
  int pid() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarn::os
