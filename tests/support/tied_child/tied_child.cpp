/*
 * Starts child processes that are killed with SIGKILL when the test process dies. SpawnTied forks,
 * and the child ties itself to the parent, copies the given descriptors onto their targets and
 * execs. RunTied builds an environment with the given overrides and runs a tied child with stdin
 * from /dev/null and stdout into a pipe. It reads that pipe to end of file and then reaps the
 * child.
 */
#include "support/tied_child/tied_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qel::testing {

void TieToParent(pid_t parent) {
  // The death signal follows the thread that forked, which is why SpawnTied refuses to run off the
  // main thread.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died between the fork and the tie.
  if (getppid() != parent) _exit(127);
}

pid_t SpawnTied(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& fds,
                char* const* envp) {
  if (gettid() != getpid()) {
    // Tied to a thread that may end before the test does.
    std::fprintf(stderr, "SpawnTied called off the main thread\n");
    std::abort();
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  char* const* environment = envp ? envp : environ;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // The parent gets the child's pid, or -1 when fork fails.
  if (pid != 0) return pid;
  TieToParent(parent);
  // dup2 clears close-on-exec on the target, so only the remapped copies of O_CLOEXEC descriptors
  // outlive the exec.
  for (const auto& [from, to] : fds) dup2(from, to);
  execvpe(args[0], args.data(), environment);
  // 127 marks a failed exec, and also a parent that was already gone.
  _exit(127);
}

TiedRun RunTied(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // The length includes the '=', so "PATH=/x" replaces an inherited "PATH=..." but not
    // "PATHS=...".
    const std::size_t name = equals ? static_cast<std::size_t>(equals - *entry) + 1 : std::strlen(*entry);
    bool replaced = false;
    for (const auto& given : environment) replaced |= given.compare(0, name, *entry, name) == 0;
    if (!replaced) entries.emplace_back(*entry);
  }
  // Overrides come after the inherited entries they replaced.
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  TiedRun run;
  int out[2];
  // If the pipe cannot be made, run comes back without a child ever being started.
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  run.pid = SpawnTied(argv, {{nothing, STDIN_FILENO}, {out[1], STDOUT_FILENO}}, envp.data());
  // The parent closes its write end, or read() would never see end of file.
  close(out[1]);
  if (nothing >= 0) close(nothing);
  if (run.pid > 0) {
    char chunk[4096];
    // A read of 0 bytes means every writer has closed. EINTR retries, and any other error stops
    // the loop.
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) != 0;) {
      if (got > 0) run.output.append(chunk, static_cast<std::size_t>(got));
      else if (errno != EINTR) break;
    }
    while (waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
    }
  }
  close(out[0]);
  return run;
}

}  // namespace qel::testing
