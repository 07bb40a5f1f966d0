// Per-application routing around the tunnel. Not offered on this platform:
// the service exists so that the menu can find it, and has no operations.
#pragma once

namespace qel {

class SplitTunnelService {
 public:
  static SplitTunnelService& instance();

 private:
  SplitTunnelService() = default;
};

}  // namespace qel
