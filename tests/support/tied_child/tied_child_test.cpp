// A test process that dies, however it dies, takes its helper processes
// with it: nothing is left running on the machine, holding a pipe CTest
// waits on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir/temp_dir.h"
#include "support/tied_child/tied_child.h"

namespace qel::testing {
namespace {

// Only keeps a broken run from hanging: helpers killed with their parent are
// gone within milliseconds.
constexpr int kHangGuardMs = 120000;

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(std::stoi(name));
  }
  return children;
}

// A handle that stays with the process even once its pid is reused.
class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessHandle() {
    if (fd_ < 0) return;
    syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);  // whatever the verdict
    close(fd_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Waits for the process to end; false only when the guard passes first.
  bool Ends() const {
    pollfd ended{fd_, POLLIN, 0};
    return poll(&ended, 1, kHangGuardMs) == 1;
  }

 private:
  int fd_;
};

struct DeathCase {
  const char* name;
  int signal;
};

void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

class TiedChildTest : public ::testing::TestWithParam<DeathCase> {};

TEST_P(TiedChildTest, HelpersEndWithTheProcessThatStartedThem) {
  TempDir folder;
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t holder = SpawnTied({QEL_TIED_CHILD_HOLDER_PATH, folder.path().string()}, {{out[1], STDOUT_FILENO}});
  close(out[1]);
  ASSERT_GT(holder, 0);
  ProcessHandle holder_handle(holder);
  std::string said;
  char byte = 0;
  while (read(out[0], &byte, 1) == 1 && byte != '\n') said += byte;
  close(out[0]);
  ASSERT_EQ(said, "ready");

  const auto helpers = ChildrenOf(holder);
  ASSERT_EQ(helpers.size(), 2u) << "the bus daemon and the resolver stand-in";
  std::vector<std::unique_ptr<ProcessHandle>> handles;
  for (const pid_t helper : helpers) {
    handles.push_back(std::make_unique<ProcessHandle>(helper));
    ASSERT_TRUE(handles.back()->valid());
  }

  kill(holder, GetParam().signal);
  waitpid(holder, nullptr, 0);
  for (std::size_t i = 0; i < handles.size(); ++i) EXPECT_TRUE(handles[i]->Ends()) << "helper " << helpers[i];
}

INSTANTIATE_TEST_SUITE_P(Deaths, TiedChildTest,
                         ::testing::Values(DeathCase{"Killed", SIGKILL}, DeathCase{"Crashed", SIGSEGV},
                                           DeathCase{"Terminated", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::testing
