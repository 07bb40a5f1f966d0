// The client operations over the channels "vantle_v2ray_client" and
// "vantle_v2ray_client/status".
#pragma once

#include <memory>

#include "app/core/v2ray/vantle_v2ray_platform_interface.h"
#include "uiengine/app_channels.h"

namespace qel {

class MethodChannelVantleV2ray : public VantleV2rayPlatform,
                                 public std::enable_shared_from_this<MethodChannelVantleV2ray> {
 public:
  static constexpr const char* kMethodChannel = "vantle_v2ray_client";
  static constexpr const char* kEventChannel = "vantle_v2ray_client/status";
  // Sent with every delay measurement; the engine makes the request.
  static constexpr const char* kDelayUrl = "https://www.gstatic.com/generate_204";
  static constexpr int kOutsideCheckTimeoutMs = 3000;

  explicit MethodChannelVantleV2ray(const uie::BinaryMessenger& messenger);

  QCoro::Task<void> initialize(StatusCallback onStatus) override;
  QCoro::Task<void> startV2Ray(std::string config, std::string remark) override;
  QCoro::Task<void> stopV2Ray() override;
  QCoro::Task<void> removeProfile() override;
  QCoro::Task<std::string> getConnectionState() override;
  QCoro::Task<bool> requestPermission() override;
  QCoro::Task<int64_t> getConnectedServerDelay() override;
  QCoro::Task<std::vector<std::string>> getLogs() override;
  QCoro::Task<bool> clearLogs() override;
  QCoro::Task<bool> checkOutsideTunnel(std::string url) override;
  QCoro::Task<bool> isAdapterPresent() override;
  QCoro::Task<std::vector<std::string>> getCrashDumps() override;
  QCoro::Task<void> deleteCrashDumps(std::vector<std::string> paths) override;

 private:
  // One call; the channel's failures propagate.
  QCoro::Task<uie::EncodableValue> call(std::string method, uie::EncodableValue arguments);
  // One call whose failures read as false, as does any reply but true.
  QCoro::Task<bool> flag(std::string method, uie::EncodableValue arguments);

  const uie::AppMethodChannel methodChannel;
  const uie::AppEventChannel eventChannel;
  std::unique_ptr<uie::AppEventChannel::Subscription> statusSubscription;
};

}  // namespace qel
