/*
 * Kills every process whose /proc/<pid>/exe link resolves to the given executable's canonical
 * path, and returns how many were signalled. Each candidate is matched, opened as a pidfd, matched
 * again, and then sent SIGKILL through that pidfd.
 */
#include "engine/os/processes.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tarn::os {
namespace {

namespace fs = std::filesystem;

bool RunsExecutable(const std::string& pid, const fs::path& executable) {
  std::error_code error;
  const auto running = fs::read_symlink(fs::path("/proc") / pid / "exe", error);
  return !error && running == executable;
}

bool IsPid(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int KillProcessesOf(const fs::path& executable) {
  std::error_code error;
  // Canonicalizing lets a relative or symlinked path compare equal to the kernel's exe link. A
  // path that does not resolve kills nothing.
  const auto wanted = fs::canonical(executable, error);
  if (error) return 0;
  int killed = 0;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (!IsPid(pid) || !RunsExecutable(pid, wanted)) continue;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(pid.c_str()), 0));
    if (pidfd < 0) continue;
    // Checked again through the handle: the id may have gone to another process.
    if (RunsExecutable(pid, wanted) &&
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
      ++killed;
    }
    close(pidfd);
  }
  return killed;
}

}  // namespace tarn::os
