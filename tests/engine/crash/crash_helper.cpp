// A program that arms the engine's crash handler and then fails the way its
// first argument names, so that tests can look at the dump it leaves.
// Without a failure it prints the engine's log lines and exits with 0.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "engine/crash_dumps.h"
#include "engine/log_buffer.h"
#include "engine/vantle_v2ray_client_plugin.h"
#include "engine/worker_guard.h"

namespace {

void PrintLog(const tarn::LogBuffer& log) {
  for (const std::string& line : log.Snapshot()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Volatile operands keep the compiler from proving the fault away.
[[gnu::noinline]] void CrashBySegv() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

[[gnu::noinline]] int CrashByDivision() {
  volatile int one = 1;
  volatile int zero = 0;
  return one / zero;
}

[[gnu::noinline]] void CrashByBusError() {
  char name[] = "/tmp/qel-crash-bus-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  if (fd < 0 || ftruncate(fd, 4096) != 0) std::abort();
  auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ftruncate(fd, 0) != 0) std::abort();
  page[0] = 1;
}

[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

// The base's constructor runs before the derived part exists, so its call
// reaches the pure function.
struct Base {
  Base() {
    Base* volatile self = this;
    self->Run();
  }
  virtual void Run() = 0;
  virtual ~Base() = default;
};
struct Derived : Base {
  void Run() override {}
};

// Both threads crash; the second one as soon as the first has begun its
// dump, so it must wait for that dump instead of ending the process.
void CrashTwoThreads() {
  std::thread first([] { CrashBySegv(); });
  std::thread second([] {
    while (tarn::ListDumps().empty()) usleep(100);
    CrashBySegv();
  });
  first.join();
  second.join();
}

}  // namespace

// The engine as the host registers it, then a crash.
void RegisterEngineAndCrash(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const UieEngineRef engine = UieEngineCreate();
  tarn::VantleV2rayClientPlugin::RegisterWithRegistrar(
      uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine, "TarnlibCApi")));
  CrashBySegv();
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "register-segv") RegisterEngineAndCrash(argc, argv);
  tarn::LogBuffer log;
  tarn::InstallCrashHandler(&log);
  PrintLog(log);
  if (mode == "reinstall") {
    tarn::InstallCrashHandler(&log);
    std::printf("---\n");
    PrintLog(log);
  } else if (mode == "segv") {
    CrashBySegv();
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "fpe") {
    return CrashByDivision();
  } else if (mode == "ill") {
    __builtin_trap();
  } else if (mode == "trap") {
    asm volatile("int3");
  } else if (mode == "bus") {
    CrashByBusError();
  } else if (mode == "stack-overflow") {
    return Recurse(0);
  } else if (mode == "pure-virtual") {
    Derived derived;
  } else if (mode == "raise") {
    tarn::RaiseFatalException(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 16)));
  } else if (mode == "uncaught") {
    throw std::runtime_error("nobody catches this");
  } else if (mode == "terminate") {
    std::terminate();
  } else if (mode == "segv-file-limit") {
    // Files may not grow past 8 KiB: the dump's writes fail part way.
    const rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    CrashBySegv();
  } else if (mode == "worker-segv") {
    std::thread([] { CrashBySegv(); }).join();
  } else if (mode == "worker-stack-overflow") {
    // A worker as the engine starts one; the dump needs its own signal stack.
    const tarn::WorkerLifetime lifetime;
    lifetime.StartWorker([] { (void)Recurse(0); });
    for (;;) pause();
  } else if (mode == "two-threads") {
    CrashTwoThreads();
  } else if (!mode.empty()) {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
