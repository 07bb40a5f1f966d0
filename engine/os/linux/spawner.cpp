#include "engine/os/linux/spawner.h"

#include <fcntl.h>
#include <sched.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "engine/engine_thread.h"
#include "engine/os/elevation.h"

extern char** environ;

namespace tarn::os {
namespace {

// Everything the child needs, made before it starts: after that, only
// system calls may run, since it shares the memory of a threaded process.
struct PreparedExec {
  explicit PreparedExec(const SpawnRequest& request) : request(request) {
    argv.push_back(const_cast<char*>(this->request.executable.c_str()));
    for (const auto& argument : this->request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
  }
  SpawnRequest request;
  std::vector<char*> argv;
};

// The child runs on a stack of our own making that AddressSanitizer never
// saw allocated: its checks, and its stack bookkeeping before each call that
// does not return, would misread that stack as a fault. No code that runs
// there is instrumented.
#define QEL_CHILD_CODE __attribute__((no_sanitize("address")))

[[noreturn]] QEL_CHILD_CODE void FailChild(int report_fd) {
  const int error = errno;
  (void)!write(report_fd, &error, sizeof error);
  _exit(127);
}

// Runs in the child until its exec; only system calls, on the child's own stack.
[[noreturn]] QEL_CHILD_CODE void RunChild(const PreparedExec& exec, pid_t parent, int report_fd) {
  if (setpgid(0, 0) != 0) FailChild(report_fd);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) FailChild(report_fd);
  // The parent may have gone before the death signal was armed.
  if (getppid() != parent) _exit(127);
  // Moved above 2 first, so that a source that is already 0, 1 or 2 is not
  // overwritten before it is copied.
  const int input = fcntl(exec.request.stdin_fd, F_DUPFD_CLOEXEC, 3);
  const int output = fcntl(exec.request.output_fd, F_DUPFD_CLOEXEC, 3);
  if (input < 0 || output < 0) FailChild(report_fd);
  if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) FailChild(report_fd);
  // Every other descriptor closes at exec, the report pipe with them.
  if (syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) FailChild(report_fd);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Without it a runtime started by a non-root engine could not make its
  // TUN device.
  if (!PassNetAdminOnExec()) FailChild(report_fd);
  if (chdir(exec.request.folder.c_str()) != 0) FailChild(report_fd);
  execve(exec.request.executable.c_str(), exec.argv.data(), environ);
  FailChild(report_fd);
}

#if defined(__SANITIZE_THREAD__)
#define QEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef QEL_THREAD_SANITIZER
// ThreadSanitizer cannot follow a child that shares the engine's memory:
// it takes each of the child's steps for a race with the engine's threads
// (some 830 in a run of the session tests), which hides any real one. A
// forked copy is a child it knows.
pid_t CloneChild(const PreparedExec& exec, pid_t parent, int report_fd) {
  const pid_t pid = fork();
  if (pid == 0) RunChild(exec, parent, report_fd);
  return pid;
}
#else
struct ChildStart {
  const PreparedExec* exec;
  pid_t parent;
  int report_fd;
};

QEL_CHILD_CODE int ChildMain(void* start) {
  const auto* child = static_cast<const ChildStart*>(start);
  RunChild(*child->exec, child->parent, child->report_fd);
}

// The child shares the engine's memory until its exec, as posix_spawn's
// does: a large process then has no page tables to copy and no pages to
// copy on write, which made a start tens of milliseconds slower.
pid_t CloneChild(const PreparedExec& exec, pid_t parent, int report_fd) {
  constexpr size_t kChildStack = 64 * 1024;
  void* stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  ChildStart start{&exec, parent, report_fd};
  const pid_t pid = clone(&ChildMain, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  // The child has run exec or ended by now.
  munmap(stack, kChildStack);
  return pid;
}
#endif

pid_t StartChild(const PreparedExec& exec, pid_t parent, int report_fd) {
  // No handler of the engine may run in the child: it starts with every
  // signal blocked and unblocks them once all are back to their defaults.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = CloneChild(exec, parent, report_fd);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return pid;
}

SpawnedChild ForkAndExec(const SpawnRequest& request) {
  const PreparedExec exec(request);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {};
  const pid_t pid = StartChild(exec, getpid(), report[1]);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return {};
  }
  int error = 0;
  ssize_t reported;
  do {
    reported = read(report[0], &error, sizeof error);
  } while (reported < 0 && errno == EINTR);
  close(report[0]);
  if (reported != 0) {
    // Exec failed: the child has ended or is about to.
    waitpid(pid, nullptr, 0);
    return {};
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, pidfd};
}

class Spawner {
 public:
  static Spawner& Instance() {
    // Never destroyed: its thread must outlive every child it forks.
    static Spawner* instance = new Spawner();
    return *instance;
  }

  SpawnedChild Spawn(const SpawnRequest& request) {
    std::packaged_task<SpawnedChild()> task([&request] { return ForkAndExec(request); });
    auto answer = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return answer.get();
  }

 private:
  Spawner() { StartEngineThread([this] { Run(); }).detach(); }

  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<SpawnedChild()>> queue_;
};

}  // namespace

SpawnedChild SpawnChild(const SpawnRequest& request) { return Spawner::Instance().Spawn(request); }

}  // namespace tarn::os
