#include "support/fake_resolved/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/hang_guard/hang_guard.h"
#include "support/tied_child/tied_child.h"

namespace qel::testing {
namespace {

constexpr char kBusVariable[] = "QEL_RESOLVED_BUS";

// Starts argv, tied to this process, with its standard output on a pipe;
// the read end in `output`.
pid_t Start(const std::vector<std::string>& argv, int* output) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  // The parent closes its copy of the write end at once.
  const pid_t pid = SpawnTied(argv, {{pipe_fds[1], STDOUT_FILENO}});
  close(pipe_fds[1]);
  *output = pipe_fds[0];
  return pid;
}

// True when `fd` gives a line within the bound.
bool ReadsLine(int fd, std::chrono::milliseconds bound) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  // Each poll waits the full bound again, so the bound limits the gap between bytes, not the whole
  // line.
  while (poll(&ready, 1, static_cast<int>(bound.count())) == 1) {
    // A read of 0 bytes (the child closed its output or ended) gives false.
    if (read(fd, &byte, 1) != 1) return false;
    if (byte == '\n') return true;
  }
  return false;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  // Reaping the killed child leaves no zombie behind.
  waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateResolverBus::PrivateResolverBus(const std::filesystem::path& folder, Resolver resolver,
                                       const std::vector<int>& refused_calls)
    : record_(folder / "resolved-calls.txt") {
  // Kept so the destructor can put back the caller's earlier value.
  if (const char* earlier = std::getenv(kBusVariable)) earlier_ = earlier;
  const auto socket = folder / "bus";
  const auto config = folder / "bus.conf";
  address_ = "unix:path=" + socket.string();
  std::ofstream(config) << "<busconfig><type>session</type><listen>" << address_
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  int output = -1;
  daemon_ = Start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"},
                  &output);
  if (daemon_ < 0) return;
  const bool listening = ReadsLine(output, kHangGuard);
  close(output);
  if (!listening) return;
  if (resolver == Resolver::kRunning) {
    std::string refused;
    // For example {2, 5} becomes "2,5"; an empty list passes an empty argument.
    for (const int call : refused_calls) refused += (refused.empty() ? "" : ",") + std::to_string(call);
    resolver_ = Start({QEL_FAKE_RESOLVED_PATH, address_, record_.string(), refused}, &output);
    if (resolver_ < 0) return;
    const bool ready = ReadsLine(output, kHangGuard);
    close(output);
    if (!ready) return;
  }
  // Set only once both children are up, so a failed setup leaves the variable untouched.
  setenv(kBusVariable, address_.c_str(), 1);
  ok_ = true;
}

PrivateResolverBus::~PrivateResolverBus() {
  if (ok_ && earlier_) {
    setenv(kBusVariable, earlier_->c_str(), 1);
  } else if (ok_) {
    unsetenv(kBusVariable);
  }
  End(resolver_);
  End(daemon_);
}

std::vector<std::string> PrivateResolverBus::Calls() const {
  std::vector<std::string> calls;
  std::ifstream in(record_);
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

}  // namespace qel::testing
