// A benchmark that runs the program against outside names runs itself
// again inside a stand-in world of its own (tools/stand-in-world.sh), whose
// folder goes when it ends. Needs root, for the world and its devices.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir/temp_dir.h"

namespace qel::bench {

// True inside the world; otherwise `*exitCode` is set to the run's end.
inline bool inStandInWorld(const char* script, char** argv, int* exitCode) {
  if (std::getenv("QEL_STAND_IN_WORLD") != nullptr) return true;
  if (geteuid() != 0) {
    std::fprintf(stderr, "needs root for the stand-in world and its tunnel device\n");
    *exitCode = 1;
    return false;
  }
  qel::testing::TempDir world;
  std::vector<std::string> argText = {"/bin/bash", script, world.path().string(),
                                      std::filesystem::read_symlink("/proc/self/exe").string()};
  for (char** arg = argv + 1; *arg != nullptr; ++arg) argText.emplace_back(*arg);
  std::vector<char*> args;
  for (auto& text : argText) args.push_back(text.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  *exitCode = 1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
  return false;
}

}  // namespace qel::bench
