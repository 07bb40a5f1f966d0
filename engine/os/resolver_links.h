// The system resolver's settings per network link: systemd-resolved, reached
// over D-Bus ("org.freedesktop.resolve1"). Through them the tunnel link can
// take every name lookup of the machine, so none leaks past the tunnel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusMessage;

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

  // How resolved refused a call: the D-Bus error's name and message (a
  // caller that is not root and that polkit does not allow gets
  // "org.freedesktop.DBus.Error.AccessDenied"; one that resolved left
  // unanswered, "org.freedesktop.DBus.Error.NoReply").
  struct Refusal {
    std::string name;
    std::string message;
  };

  // Lookups of every domain go to `servers` (IPv4 text) through `link`,
  // which becomes the default route for lookups. Nothing when resolved took
  // all three settings; else its first refusal, and the link is reverted
  // rather than left half set.
  std::optional<Refusal> RouteAllLookups(uint32_t link, const std::vector<std::string>& servers) const;

  // Drops every setting made for `link`. Nothing when resolved took it or
  // the link is gone (and its settings with it); else its refusal.
  std::optional<Refusal> Revert(uint32_t link) const;

 private:
  explicit ResolverLinks(DBusConnection* connection) : connection_(connection) {}
  // One call, bounded; nothing when resolved took it or answered the error
  // `taken_as_done` (may be null).
  std::optional<Refusal> Send(DBusMessage* call, const char* taken_as_done) const;
  DBusConnection* connection_;
};

}  // namespace tarn::os
