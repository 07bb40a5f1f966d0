#include "engine/os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/engine_thread.h"
#include "engine/line_splitter.h"
#include "engine/os/linux/spawner.h"

namespace tarn::os {
namespace {

constexpr std::size_t kReadChunk = 4096;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// True when the process behind `pidfd` ended within `timeout_ms`.
bool WaitForEnd(int pidfd, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // Rounded up: a poll that wakes a fraction early would end the grace
    // before it is over, so the deadline is checked again after each wake.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace

struct ChildProcess::Impl {
  pid_t pid = 0;
  int pidfd = -1;
  int read_fd = -1;
  int give_up_fd = -1;  // tells the reader to stop waiting for output
  std::thread reader;
  LineCallback callback;
  ExitCallback on_exit;
  std::atomic<bool> stopping{false};  // an end that Stop brings is not reported
  std::mutex reader_lock;
  std::condition_variable reader_ended;
  bool reader_done = false;

  void ReadOutput() {
    LineSplitter lines(callback);
    bool watching = static_cast<bool>(on_exit);
    char chunk[kReadChunk];
    for (;;) {
      pollfd ready[3] = {{read_fd, POLLIN, 0}, {give_up_fd, POLLIN, 0}, {watching ? pidfd : -1, POLLIN, 0}};
      if (poll(ready, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready[1].revents) break;
      if (ready[0].revents == 0) {
        // Ended, and everything it wrote before has been read.
        if (ready[2].revents) {
          watching = false;
          ReportExit();
        }
        continue;
      }
      const ssize_t n = read(read_fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      lines.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
    lines.Finish();
    // The output ends a moment before the process does.
    if (watching && WaitForEndOrGiveUp()) ReportExit();
    {
      std::lock_guard<std::mutex> lock(reader_lock);
      reader_done = true;
    }
    reader_ended.notify_all();
  }

  bool WaitForEndOrGiveUp() {
    for (;;) {
      pollfd ready[2] = {{pidfd, POLLIN, 0}, {give_up_fd, POLLIN, 0}};
      if (poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      return ready[1].revents == 0;
    }
  }

  // Reads the status without reaping: until Stop reaps the process, its id
  // (and its group's) cannot be anyone else's.
  void ReportExit() {
    if (stopping) return;
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0 || stopping) {
      return;
    }
    ChildExit ended;
    if (info.si_code == CLD_EXITED) {
      ended.code = info.si_status;
    } else {
      ended.signal = info.si_status;
    }
    on_exit(ended);
  }

  void JoinReader() {
    if (!reader.joinable()) return;
    {
      std::unique_lock<std::mutex> lock(reader_lock);
      if (!reader_ended.wait_for(lock, std::chrono::milliseconds(kReaderDrainMs),
                                 [this] { return reader_done; })) {
        const uint64_t one = 1;
        (void)!write(give_up_fd, &one, sizeof one);
      }
    }
    reader.join();
  }

  void Release() {
    CloseFd(read_fd);
    CloseFd(give_up_fd);
    CloseFd(pidfd);
    pid = 0;
  }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() { Stop(kDestroyGraceMs); }

bool ChildProcess::Spawn(const std::filesystem::path& executable,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder, LineCallback callback,
                         ExitCallback on_exit) {
  Impl& self = *impl_;
  if (self.pidfd >= 0) return false;
  self.callback = std::move(callback);
  self.on_exit = std::move(on_exit);
  self.stopping = false;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int give_up = eventfd(0, EFD_CLOEXEC);
  if (null_input < 0 || give_up < 0) {
    for (int fd : {output[0], output[1], null_input, give_up}) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  const SpawnedChild child =
      SpawnChild({executable.string(), arguments, folder.string(), null_input, output[1]});
  // The child holds its own copies: the pipe ends when it and everything
  // that inherited its output have ended.
  close(output[1]);
  close(null_input);
  self.read_fd = output[0];
  self.give_up_fd = give_up;
  if (child.pid == 0) {
    self.Release();
    return false;
  }
  self.pid = child.pid;
  self.pidfd = child.pidfd;
  self.reader_done = false;
  try {
    self.reader = StartEngineThread([&self] { self.ReadOutput(); });
  } catch (const std::system_error&) {
    Stop(0);
    return false;
  }
  return true;
}

bool ChildProcess::IsRunning() const {
  if (impl_->pidfd < 0) return false;
  pollfd ended{impl_->pidfd, POLLIN, 0};
  return poll(&ended, 1, 0) == 0;
}

void ChildProcess::Stop(int grace_ms) {
  Impl& self = *impl_;
  if (self.pidfd < 0) {
    self.JoinReader();
    return;
  }
  self.stopping = true;
  // The child is not reaped before the group is killed, so its id cannot
  // have been reused by anyone else.
  kill(-self.pid, SIGINT);
  if (!WaitForEnd(self.pidfd, grace_ms)) {
    kill(-self.pid, SIGKILL);
    WaitForEnd(self.pidfd, kKillWaitMs);
  }
  // Whatever else is left in the group may hold the pipe open.
  kill(-self.pid, SIGKILL);
  siginfo_t info{};
  waitid(P_PIDFD, static_cast<id_t>(self.pidfd), &info, WEXITED | WNOHANG);
  self.JoinReader();
  self.Release();
}

int ChildProcess::pid() const { return impl_->pid; }

}  // namespace tarn::os
