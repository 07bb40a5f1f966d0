// The platform side of crash dumps: catching fatal signals, raising one that
// carries an exception code of our own, and writing the minidump file.
// Everything below that runs during a crash is async-signal-safe: it
// allocates nothing, takes no lock and uses no stdio.
#pragma once

#include <cstdint>

namespace tarn::os {

// One fatal signal as the handler sees it. The pointers are valid only while
// the handler runs.
struct FatalSignal {
  int signal = 0;
  // The exception code: from the signal-to-code table, or the code given to
  // RaiseFatalSignal.
  uint32_t code = 0;
  uint32_t thread_id = 0;
  const void* info = nullptr;     // siginfo_t
  const void* context = nullptr;  // ucontext_t
};

using FatalSignalHandler = void (*)(const FatalSignal&);
using RuntimeFailureHandler = void (*)();

// Installs `handler` for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP, running on an alternate stack of the calling thread (so that a
// stack overflow of that thread still gets its dump). Earlier handlers are
// replaced, not chained. Once `handler` returns, the signal's default action
// ends the process. Without room for an alternate stack the handler runs on
// the crashing thread's own stack.
void InstallFatalSignalHandlers(FatalSignalHandler handler);

// Routes the C++ runtime's pure virtual call (of the code linked with the
// engine) and std::terminate to the two handlers.
void InstallRuntimeFailureHandlers(RuntimeFailureHandler pure_call,
                                   RuntimeFailureHandler terminate);

// True when std::terminate runs because of an exception nobody caught.
bool TerminatingOnUncaughtException();

// Delivers SIGABRT carrying `code` to the calling thread. Returns only when
// the signal did not end the process (blocked or ignored).
void RaiseFatalSignal(uint32_t code);

// Ends the process at once with `code` as its exit status (as far as the
// platform keeps it).
[[noreturn]] void ExitProcessWithCode(uint32_t code);

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();
// Seconds since 1970-01-01 00:00:00 UTC.
int64_t UtcNowSeconds();
void SleepMilliseconds(int milliseconds);

// Creates or replaces `name` in the open folder `folder` (never through a
// link), mode 0600, and writes a minidump of the crash into it: header,
// system information, process id, exception, the crashing thread with its
// registers and stack, the loaded modules and the memory map. False when the file could not be created; a
// write that fails leaves the file as far as it got.
bool WriteMinidumpFile(int folder, const char* name, const FatalSignal& crash);

}  // namespace tarn::os
