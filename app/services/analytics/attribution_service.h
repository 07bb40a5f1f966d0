// Hooks for install attribution at sign-in, connect, disconnect and user-id
// changes. No attribution source exists on this platform, so each one
// completes at once without effect; callers call them regardless.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

class AttributionService {
 public:
  static AttributionService& instance();

  void logRegistration(const std::string& method);
  void onConnected();
  void onDisconnected(const std::string& reason, int64_t durationMs, int64_t bytesIn,
                      int64_t bytesOut);
  void onUserId(const std::string& userId);
};

}  // namespace qel
