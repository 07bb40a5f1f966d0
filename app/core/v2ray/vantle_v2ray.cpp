/*
 * Each call forwards to the one platform instance and passes its result back unchanged. initialize
 * hands the platform a callback that reaches onStatus_ only through a weak reference, so detaching
 * or destroying the facade cuts status delivery. parseFromURL turns a share link into its
 * configuration object.
 */
#include "app/core/v2ray/vantle_v2ray.h"

#include "app/core/v2ray/url/share_link.h"

namespace qel {

QCoro::Task<void> V2ray::initialize() {
  // The subscription outlives facades; it holds the callback only weakly.
  StatusCallback callback = [weak = std::weak_ptr<StatusCallback>(onStatus_)](const V2RayStatus& status) {
    // The lock is taken anew for each event. The event is skipped if the facade is gone or its
    // callback is empty, as with the default nullptr.
    if (const auto onStatus = weak.lock(); onStatus && *onStatus) (*onStatus)(status);
  };
  co_await VantleV2rayPlatform::instance().initialize(std::move(callback));
}

QCoro::Task<void> V2ray::startV2Ray(std::string config, std::string remark) {
  co_await VantleV2rayPlatform::instance().startV2Ray(std::move(config), std::move(remark));
}

QCoro::Task<void> V2ray::stopV2Ray() { co_await VantleV2rayPlatform::instance().stopV2Ray(); }

QCoro::Task<void> V2ray::removeProfile() {
  co_await VantleV2rayPlatform::instance().removeProfile();
}

QCoro::Task<std::string> V2ray::getConnectionState() {
  std::string state = co_await VantleV2rayPlatform::instance().getConnectionState();
  co_return state;
}

QCoro::Task<bool> V2ray::requestPermission() {
  const bool granted = co_await VantleV2rayPlatform::instance().requestPermission();
  co_return granted;
}

QCoro::Task<int64_t> V2ray::getConnectedServerDelay() {
  const int64_t delay = co_await VantleV2rayPlatform::instance().getConnectedServerDelay();
  co_return delay;
}

QCoro::Task<std::vector<std::string>> V2ray::getLogs() {
  std::vector<std::string> lines = co_await VantleV2rayPlatform::instance().getLogs();
  co_return lines;
}

QCoro::Task<bool> V2ray::clearLogs() {
  const bool cleared = co_await VantleV2rayPlatform::instance().clearLogs();
  co_return cleared;
}

// Any exception from parseShareLink reaches the caller.
std::unique_ptr<V2RayURL> V2ray::parseFromURL(const std::string& url) {
  return parseShareLink(url);
}

}  // namespace qel
