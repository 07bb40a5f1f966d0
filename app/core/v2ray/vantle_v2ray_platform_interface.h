// The client operations of the tunnel engine's channel pair, behind one
// process-wide instance that every facade shares.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/v2ray/model/v2ray_status.h"

namespace qel {

using StatusCallback = std::function<void(const V2RayStatus&)>;

class VantleV2rayPlatform {
 public:
  virtual ~VantleV2rayPlatform() = default;

  // Made on first use over the installed application messenger; released
  // when that messenger is withdrawn.
  static VantleV2rayPlatform& instance();
  // Replaces the process-wide instance (the entry point's or a test's engine).
  static void setInstance(std::shared_ptr<VantleV2rayPlatform> platform);

  // Replaces the status subscription with one that calls onStatus, then
  // initializes the engine.
  virtual QCoro::Task<void> initialize(StatusCallback onStatus) = 0;
  // Throws std::invalid_argument, before any call, for a config that is not JSON.
  virtual QCoro::Task<void> startV2Ray(std::string config, std::string remark) = 0;
  virtual QCoro::Task<void> stopV2Ray() = 0;
  virtual QCoro::Task<void> removeProfile() = 0;
  virtual QCoro::Task<std::string> getConnectionState() = 0;
  virtual QCoro::Task<bool> requestPermission() = 0;
  // Milliseconds; -1 while none is measured.
  virtual QCoro::Task<int64_t> getConnectedServerDelay() = 0;
  // Oldest first; empty on any failure.
  virtual QCoro::Task<std::vector<std::string>> getLogs() = 0;
  virtual QCoro::Task<bool> clearLogs() = 0;

  // Asked directly by the tunnel monitor, the connect road and the crash
  // reporter rather than through the facade.
  virtual QCoro::Task<bool> checkOutsideTunnel(std::string url) = 0;
  virtual QCoro::Task<bool> isAdapterPresent() = 0;
  virtual QCoro::Task<std::vector<std::string>> getCrashDumps() = 0;
  virtual QCoro::Task<void> deleteCrashDumps(std::vector<std::string> paths) = 0;
};

}  // namespace qel
