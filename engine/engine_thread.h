// Every thread the engine starts runs on an alternate signal stack of its
// own: the crash handler then still has room to write the dump when that
// thread overflows its stack.
#pragma once

#include <thread>
#include <utility>

#include "engine/os/signal_stack.h"

namespace tarn {

template <typename Body>
std::thread StartEngineThread(Body&& body) {
  return std::thread([body = std::forward<Body>(body)]() mutable {
    const os::ThreadSignalStack stack;
    body();
  });
}

}  // namespace tarn
