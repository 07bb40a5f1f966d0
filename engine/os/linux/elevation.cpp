#include "engine/os/elevation.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tarn::os {
namespace {

constexpr int kCapNetAdmin = 12;

bool EffectiveSetHoldsNetAdmin() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    try {
      const uint64_t caps = std::stoull(line.substr(7), nullptr, 16);
      return (caps >> kCapNetAdmin) & 1U;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

}  // namespace

bool IsElevated() { return geteuid() == 0 || EffectiveSetHoldsNetAdmin(); }

}  // namespace tarn::os
