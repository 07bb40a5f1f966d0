// Starts child processes from one thread that lives as long as the process:
// the kernel sends a child's parent-death signal when the thread that forked
// it ends, so forking from short-lived workers would kill their children.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarn::os {

struct SpawnRequest {
  std::string executable;
  std::vector<std::string> arguments;  // without the program name
  std::string folder;                  // working folder
  int stdin_fd = -1;
  int output_fd = -1;  // stdout and stderr
};

struct SpawnedChild {
  pid_t pid = 0;   // 0: nothing started
  int pidfd = -1;  // the caller owns it
};

// Thread-safe; returns once the child has run exec, or failed to.
SpawnedChild SpawnChild(const SpawnRequest& request);

}  // namespace tarn::os
