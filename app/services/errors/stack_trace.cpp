/*
 * Captures the current call stack with backtrace, resolves each address through dladdr to a
 * demangled symbol and its module, and formats a trace as text.
 */
#include "app/services/errors/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qel {
namespace {

std::string demangle(const char* symbol) {
  if (!symbol) return {};
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                             std::free);
  // Falls back to the raw symbol when demangling fails, which covers plain C names.
  return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

}  // namespace

StackTrace StackTrace::current(int skip) {
  constexpr int kMaxFrames = 64;
  void* addresses[kMaxFrames];
  const int count = ::backtrace(addresses, kMaxFrames);
  StackTrace trace;
  // Starting at 1 drops this function's own frame; skip drops that many more, so skip 1 also hides
  // the function that called current.
  for (int i = 1 + skip; i < count; ++i) {
    StackFrame frame;
    // Room for "0x", two hexadecimal digits per pointer byte and the terminator: 19 bytes where
    // pointers are 8 bytes.
    char hex[2 + 2 * sizeof(void*) + 1];
    std::snprintf(hex, sizeof hex, "0x%zx", reinterpret_cast<size_t>(addresses[i]));
    frame.instructionAddr = hex;
    Dl_info info{};
    // An address dladdr cannot resolve keeps only its hexadecimal form; a resolved one may still
    // lack a symbol name, leaving function empty.
    if (::dladdr(addresses[i], &info) != 0) {
      frame.function = demangle(info.dli_sname);
      if (info.dli_fname) frame.module = info.dli_fname;
    }
    trace.frames.push_back(std::move(frame));
  }
  return trace;
}

std::string StackTrace::toString() const {
  std::string text;
  for (const StackFrame& frame : frames) {
    text += frame.instructionAddr + " " + (frame.function.empty() ? "?" : frame.function) + " (" +
            frame.module + ")\n";
  }
  return text;
}

}  // namespace qel
