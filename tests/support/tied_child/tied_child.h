// Helper processes that end with the test process however it ends: killed,
// crashed or timed out by CTest, it takes them with it, so that nothing a
// test started keeps running (or holds a pipe CTest waits on) after it.
//
// The kernel kills a tied child when the thread that forked it ends, so a
// child is started only from the process's main thread, which lives as long
// as the process.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

// Called in a freshly forked child (before exec, nothing else first): the
// child gets SIGKILL when `parent` ends, and ends at once when `parent`
// already ended before the tie was made.
void TieToParent(pid_t parent);

// Ties the children a QProcess starts from now on.
template <typename Process>
void Tie(Process& process) {
  const pid_t parent = getpid();
  process.setChildProcessModifier([parent] { TieToParent(parent); });
}

// Forks from the main thread, ties the child, makes each (from, to) of
// `fds` the child's `to`, and executes argv (found on PATH); the child's
// pid, or -1 when it could not be started.
pid_t SpawnTied(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& fds = {},
                char* const* envp = nullptr);

// How a program run to its end went.
struct TiedRun {
  pid_t pid = -1;  // -1 when it could not be started
  int status = 0;  // as waitpid gives it
  std::string output;
};

// Runs argv tied to this process until it ends, collecting its standard
// output; its stdin is /dev/null, its stderr this process's. `environment` adds to (or
// replaces in) this process's environment, "NAME=value" each.
TiedRun RunTied(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace qel::testing
