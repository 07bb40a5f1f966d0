// Fatal signals, the C++ runtime's failure hooks and the few process facts a
// crash needs, all callable from a signal handler.
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "engine/os/crash_handler.h"
#include "engine/os/signal_stack.h"

namespace tarn::os {
namespace {

// Each fatal signal stands for the exception code the crash reporter knows
// for the same kind of failure.
struct SignalCode {
  int signal;
  uint32_t code;
};
constexpr SignalCode kSignalCodes[] = {
    {SIGSEGV, 0xC0000005},  // access violation
    {SIGBUS, 0xC0000006},   // in-page error: a mapped page could not be read
    {SIGILL, 0xC000001D},   // illegal instruction
    {SIGFPE, 0xC0000094},   // integer divide by zero
    {SIGABRT, 0xC0000409},  // abort: the runtime's fail-fast
    {SIGTRAP, 0x80000003},  // breakpoint
};

std::atomic<FatalSignalHandler> g_fatal_handler{nullptr};
std::atomic<RuntimeFailureHandler> g_pure_call_handler{nullptr};

uint32_t CodeFor(int signal, const siginfo_t* info) {
  // Our own SIGABRT carries its code; an abort() has si_code SI_TKILL.
  if (signal == SIGABRT && info != nullptr && info->si_code == SI_QUEUE &&
      info->si_pid == getpid())
    return static_cast<uint32_t>(info->si_value.sival_int);
  for (const SignalCode& entry : kSignalCodes)
    if (entry.signal == signal) return entry.code;
  return 0;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  const FatalSignal crash{signal, CodeFor(signal, info), CurrentThreadId(), info, context};
  if (const FatalSignalHandler handler = g_fatal_handler.load()) handler(crash);
  // The default action ends the process once the handler returns: the
  // signal is blocked until then, so the one sent here stays pending.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  syscall(SYS_tgkill, getpid(), static_cast<pid_t>(CurrentThreadId()), signal);
}

}  // namespace

void InstallFatalSignalHandlers(FatalSignalHandler handler) {
  KeepThreadSignalStack();
  g_fatal_handler.store(handler);
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A second fatal signal on the writing thread ends the process at once.
  sigemptyset(&action.sa_mask);
  for (const SignalCode& entry : kSignalCodes) sigaddset(&action.sa_mask, entry.signal);
  for (const SignalCode& entry : kSignalCodes) sigaction(entry.signal, &action, nullptr);
}

void InstallRuntimeFailureHandlers(RuntimeFailureHandler pure_call,
                                   RuntimeFailureHandler terminate) {
  g_pure_call_handler.store(pure_call);
  std::set_terminate(terminate);
}

bool TerminatingOnUncaughtException() { return std::current_exception() != nullptr; }

void RaiseFatalSignal(uint32_t code) {
  siginfo_t info = {};
  info.si_signo = SIGABRT;
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  info.si_value.sival_int = static_cast<int>(code);
  syscall(SYS_rt_tgsigqueueinfo, getpid(), static_cast<pid_t>(CurrentThreadId()), SIGABRT,
          &info);
}

void ExitProcessWithCode(uint32_t code) { _exit(static_cast<int>(code)); }

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

int64_t UtcNowSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

void SleepMilliseconds(int milliseconds) {
  timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace tarn::os

// The C++ runtime calls this for a pure virtual call in code linked with the
// engine. Until a handler is installed it does what the runtime's own does.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  if (const tarn::os::RuntimeFailureHandler handler = tarn::os::g_pure_call_handler.load())
    handler();
  static const char kMessage[] = "pure virtual method called\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  std::terminate();
}
