/*
 * Gives one process-wide instance, created on first use and never destroyed.
 */
#include "app/services/diagnostics/split_tunnel_service.h"

namespace qel {

SplitTunnelService& SplitTunnelService::instance() {
  static SplitTunnelService* service = new SplitTunnelService();
  return *service;
}

}  // namespace qel
