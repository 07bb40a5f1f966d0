// The bound of every wait a test makes for an event. It only keeps a broken
// run from hanging until CTest's own limit: a healthy run, however loaded the
// machine and however slow the sanitizers, never comes near it, so passing it
// means the event never came.
#pragma once

#include <chrono>

namespace qel::testing {

inline constexpr std::chrono::milliseconds kHangGuard{60000};
inline constexpr int kHangGuardMs = static_cast<int>(kHangGuard.count());

}  // namespace qel::testing
