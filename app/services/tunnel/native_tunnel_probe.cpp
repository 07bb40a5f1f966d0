/*
 * Wraps the engine platform's check that goes around the tunnel so any failure reads as
 * unreachable, and builds an https URL from a node's upstream host and port.
 */
#include "app/services/tunnel/native_tunnel_probe.h"

#include <QUrl>

#include "app/core/v2ray/vantle_v2ray_platform_interface.h"

namespace qel {

QCoro::Task<bool> NativeTunnelProbe::checkOutsideTunnel(std::string url) {
  try {
    const bool reachable = co_await VantleV2rayPlatform::instance().checkOutsideTunnel(std::move(url));
    co_return reachable;
  } catch (const std::exception&) {
    co_return false;
  }
}

std::optional<std::string> NativeTunnelProbe::backupUrl(const NodeEntry& node) {
  if (node.host.empty() || node.port <= 0 || node.port > 65535) return std::nullopt;
  QUrl url;
  url.setScheme("https");
  // StrictMode refuses a host that is not valid, which makes the URL invalid or its host empty,
  // both rejected below.
  url.setHost(QString::fromStdString(node.host), QUrl::StrictMode);
  url.setPort(node.port);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace qel
