#include "engine/os/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace tarn::os {
namespace {

// Room for the dump writer's frames; a guard page below it.
constexpr size_t kAltStackSize = 128 * 1024;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// A new alternate stack for the calling thread, unless it has one; the
// mapping (guard page first) or null.
void* InstallAlternateStack() {
  stack_t current = {};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return nullptr;
  void* area = mmap(nullptr, kAltStackSize + PageSize(), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  mprotect(area, PageSize(), PROT_NONE);
  stack_t stack = {};
  stack.ss_sp = static_cast<char*>(area) + PageSize();
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(area, kAltStackSize + PageSize());
    return nullptr;
  }
  return area;
}

}  // namespace

ThreadSignalStack::ThreadSignalStack() : area_(InstallAlternateStack()) {}

ThreadSignalStack::~ThreadSignalStack() {
  if (!area_) return;
  stack_t off = {};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(area_, kAltStackSize + PageSize());
}

void KeepThreadSignalStack() { InstallAlternateStack(); }

}  // namespace tarn::os
