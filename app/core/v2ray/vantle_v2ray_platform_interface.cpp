/*
 * Keeps the process-wide platform in one function-local shared pointer: instance() builds the
 * method-channel client over the application messenger on first use and registers a withdraw hook
 * that clears it, while setInstance() replaces it outright.
 */
#include "app/core/v2ray/vantle_v2ray_platform_interface.h"

#include <stdexcept>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"

namespace qel {

namespace {

std::shared_ptr<VantleV2rayPlatform>& installed() {
  static std::shared_ptr<VantleV2rayPlatform> platform;
  return platform;
}

}  // namespace

VantleV2rayPlatform& VantleV2rayPlatform::instance() {
  auto& platform = installed();
  if (!platform) {
    const auto messenger = app_messenger::get();
    if (!messenger) throw std::logic_error("the application messenger is not installed");
    platform = std::make_shared<MethodChannelVantleV2ray>(*messenger);
    // Goes with its messenger, and its status subscription with it.
    app_messenger::onWithdraw([made = std::weak_ptr<VantleV2rayPlatform>(platform)] {
      // Clears only the instance this hook made; an instance that setInstance() installed since
      // then stays.
      if (installed() == made.lock()) installed().reset();
    });
  }
  return *platform;
}

void VantleV2rayPlatform::setInstance(std::shared_ptr<VantleV2rayPlatform> platform) {
  installed() = std::move(platform);
}

}  // namespace qel
