// The system resolver's settings per network link: systemd-resolved, reached
// over D-Bus ("org.freedesktop.resolve1"). Through them the tunnel link can
// take every name lookup of the machine, so none leaks past the tunnel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DBusConnection;

namespace tarn::os {

class ResolverLinks {
 public:
  // The bus is QEL_RESOLVED_BUS when set (an address), else the system bus.
  static constexpr char kBusVariable[] = "QEL_RESOLVED_BUS";

  // Nothing when the bus cannot be reached or resolved does not run on it.
  static std::unique_ptr<ResolverLinks> Connect();

  ResolverLinks(const ResolverLinks&) = delete;
  ResolverLinks& operator=(const ResolverLinks&) = delete;
  ~ResolverLinks();

  // Lookups of every domain go to `servers` (IPv4 text) through `link`,
  // which becomes the default route for lookups. False when resolved
  // refused any of the three settings.
  bool RouteAllLookups(uint32_t link, const std::vector<std::string>& servers) const;

  // Drops every setting made for `link`. True when resolved took it or the
  // link is gone (and its settings with it).
  bool Revert(uint32_t link) const;

 private:
  explicit ResolverLinks(DBusConnection* connection) : connection_(connection) {}
  DBusConnection* connection_;
};

}  // namespace tarn::os
