// The facade that screens and services hold. Every facade forwards to the
// one process-wide platform instance. The process-wide status subscription
// reaches this facade's callback only while the facade lives: destroying or
// detaching it lets the callback (and what it holds) go, so a late event
// reaches nobody.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/v2ray/url/url.h"
#include "app/core/v2ray/vantle_v2ray_platform_interface.h"

namespace qel {

class V2ray {
 public:
  explicit V2ray(StatusCallback onStatus = nullptr)
      : onStatus_(std::make_shared<StatusCallback>(std::move(onStatus))) {}

  // Releases the status callback: no status reaches it any more.
  void detach() { onStatus_.reset(); }

  QCoro::Task<void> initialize();
  QCoro::Task<void> startV2Ray(std::string config, std::string remark);
  QCoro::Task<void> stopV2Ray();
  QCoro::Task<void> removeProfile();
  QCoro::Task<std::string> getConnectionState();
  QCoro::Task<bool> requestPermission();
  QCoro::Task<int64_t> getConnectedServerDelay();
  QCoro::Task<std::vector<std::string>> getLogs();
  QCoro::Task<bool> clearLogs();

  // Throws InvalidUrlError ("url is invalid") or the link's own format error.
  static std::unique_ptr<V2RayURL> parseFromURL(const std::string& url);

 private:
  // Gets every decoded status once this facade has initialized.
  std::shared_ptr<StatusCallback> onStatus_;
};

}  // namespace qel
