/*
 * Asks the host's keepalive channel for the last disconnect reason; any reply other than text
 * yields none.
 */
#include "app/core/v2ray/vpn_core.h"

namespace qel {

QCoro::Task<std::optional<std::string>> VpnCore::lastDisconnectReason() {
  const uie::AppMethodChannel channel = hostChannel;
  std::string method = "getLastDisconnectReason";
  const uie::EncodableValue reply = co_await channel.invokeMethod(std::move(method));
  std::optional<std::string> reason;
  if (const auto* text = reply.get_if<std::string>()) reason = *text;
  co_return reason;
}

}  // namespace qel
