// The system resolver's settings per network link: systemd-resolved, reached
// over D-Bus ("org.freedesktop.resolve1"). Through them the tunnel link can
// take every name lookup of the machine, so none leaks past the tunnel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace tarn::os {

class ResolverLinks {
 public:
  // The bus is QEL_RESOLVED_BUS when set (an address), else the system bus.
  static constexpr char kBusVariable[] = "QEL_RESOLVED_BUS";

  // Why resolved took nothing: it is not on the bus (or there is no bus),
  // the bus or resolved did not answer within the bound of a call (a
  // resolver restarting, a machine just woken), or it answered a D-Bus
  // error (a caller that is not root and that polkit does not allow gets
  // "org.freedesktop.DBus.Error.AccessDenied").
  struct Failure {
    enum class Kind { kNotRunning, kNoAnswer, kError };
    Kind kind;
    std::string name;  // the D-Bus error's name and message
    std::string message;
    // "is not running", "did not answer within 2 s" or
    // "refused: <name>: <message>".
    std::string Describe() const;
  };

  using Connection = std::variant<std::unique_ptr<ResolverLinks>, Failure>;
  // The links, or why resolved cannot be asked.
  static Connection Connect();

  ResolverLinks(const ResolverLinks&) = delete;
  ResolverLinks& operator=(const ResolverLinks&) = delete;
  ~ResolverLinks();

  struct RouteFailure {
    Failure failure;
    // Resolved had taken part of it and refused the rest: half a lock
    // protects nothing, so the link is reverted; this is how that revert
    // failed (nothing: reverted, or nothing was taken).
    std::optional<Failure> undo;
  };
  // Lookups of every domain go to `servers` (IPv4 text) through `link`,
  // which becomes the default route for lookups. Nothing when resolved took
  // all three settings. A call left unanswered may still be taken later:
  // the link is then left for the release's revert.
  std::optional<RouteFailure> RouteAllLookups(uint32_t link, const std::vector<std::string>& servers) const;

  // Drops every setting made for `link`. Nothing when resolved took it or
  // the link is gone (and its settings with it).
  std::optional<Failure> Revert(uint32_t link) const;

 private:
  explicit ResolverLinks(DBusConnection* connection) : connection_(connection) {}
  // One call, bounded; nothing when resolved took it or answered the error
  // `taken_as_done` (may be null).
  std::optional<Failure> Send(DBusMessage* call, const char* taken_as_done) const;
  DBusConnection* connection_;
};

}  // namespace tarn::os
