/*
 * Points name resolution at one network link through systemd-resolved's D-Bus Manager interface.
 * Connect opens a private bus connection, authenticates and registers it within a 2 s bound, and
 * checks that resolved owns its name without starting it. The ResolverLinks it returns owns that
 * connection and closes it when destroyed. RouteAllLookups sends DNS servers, a catch-all routing
 * domain and default route in that order, and reverts the link when resolved refuses a later call.
 * Classify sorts every D-Bus error into not running, no answer, or resolved's own refusal.
 */
#include "engine/os/resolver_links.h"

#include <arpa/inet.h>
#include <dbus/dbus.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tarn::os {
namespace {

constexpr char kService[] = "org.freedesktop.resolve1";
constexpr char kPath[] = "/org/freedesktop/resolve1";
constexpr char kManager[] = "org.freedesktop.resolve1.Manager";
// Send treats this error as success for RevertLink, so reverting a link that resolved does not
// know is not a failure.
constexpr char kNoSuchLink[] = "org.freedesktop.resolve1.NoSuchLink";
// A resolver that does not answer must not hold up a teardown for long.
constexpr int kCallTimeoutMs = 2000;

// Owns one DBusError, initialised on construction and freed on destruction, so every return path
// releases whatever a failed call put in it.
class Error {
 public:
  Error() { dbus_error_init(&error_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { dbus_error_free(&error_); }
  DBusError* get() { return &error_; }
  bool Is(const char* name) const { return dbus_error_has_name(&error_, name); }

 private:
  DBusError error_;
};

// Drops one reference, so a Message must hold a reference the caller owns, such as a new message
// or a blocking reply.
struct MessageDeleter {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// The system bus where no other is named, at the address the bus library
// itself would take.
constexpr char kSystemBusVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr char kSystemBusAddress[] = "unix:path=/run/dbus/system_bus_socket";

// What a D-Bus error says of resolved: silent past the bound, not there, or
// an answer of its own.
ResolverLinks::Failure Classify(Error& error) {
  using Kind = ResolverLinks::Failure::Kind;
  DBusError* raw = error.get();
  // Timeouts of any spelling count as no answer. An unknown service, an unowned name, a missing
  // socket or no server count as not running. Any other error counts as resolved's own refusal.
  const Kind kind = error.Is(DBUS_ERROR_NO_REPLY) || error.Is(DBUS_ERROR_TIMEOUT) || error.Is(DBUS_ERROR_TIMED_OUT)
                        ? Kind::kNoAnswer
                    : error.Is(DBUS_ERROR_SERVICE_UNKNOWN) || error.Is(DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                            error.Is(DBUS_ERROR_FILE_NOT_FOUND) || error.Is(DBUS_ERROR_NO_SERVER)
                        ? Kind::kNotRunning
                        : Kind::kError;
  // An unset error falls back to the generic failure name, so Describe has a name to print.
  return {kind, raw->name ? raw->name : DBUS_ERROR_FAILED, raw->message ? raw->message : ""};
}

ResolverLinks::Failure NoAnswer() { return {ResolverLinks::Failure::Kind::kNoAnswer, DBUS_ERROR_TIMEOUT, ""}; }

// A private connection must be closed before its last reference is dropped.
void CloseBus(DBusConnection* connection) {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

// Connects, authenticates and says hello to the bus, all within the bound
// of every call: the library waits for a stalled bus without end while it
// authenticates, and for 25 s in its own registration. Null, with `failure`
// said, when that did not happen.
DBusConnection* OpenBus(ResolverLinks::Failure& failure) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
  // Gives the milliseconds to the deadline, rounded up so a fraction still counts. It is 0 or less
  // once the deadline has passed, which ends the waits below.
  const auto left = [&deadline] {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                                .count());
  };
  // Checked in order: ResolverLinks::kBusVariable, then DBUS_SYSTEM_BUS_ADDRESS, then the usual
  // socket, skipping each empty value.
  const char* address = std::getenv(ResolverLinks::kBusVariable);
  if (address == nullptr || *address == '\0') address = std::getenv(kSystemBusVariable);
  if (address == nullptr || *address == '\0') address = kSystemBusAddress;
  Error error;
  DBusConnection* connection = dbus_connection_open_private(address, error.get());
  if (connection == nullptr) {
    failure = Classify(error);
    return nullptr;
  }
  // Authentication is pumped by hand, each wait capped at the time left, until it succeeds, the
  // connection drops or time runs out.
  while (!dbus_connection_get_is_authenticated(connection) && dbus_connection_get_is_connected(connection) &&
         left() > 0)
    dbus_connection_read_write(connection, left());
  if (!dbus_connection_get_is_authenticated(connection)) {
    // Still connected means time ran out; disconnected means the bus turned the connection away.
    failure = dbus_connection_get_is_connected(connection)
                  ? NoAnswer()
                  : ResolverLinks::Failure{ResolverLinks::Failure::Kind::kError, DBUS_ERROR_AUTH_FAILED,
                                           "the bus did not let us in"};
    CloseBus(connection);
    return nullptr;
  }
  // Hello is sent by hand instead of through the library's registration, and the unique name in
  // its reply is recorded with dbus_bus_set_unique_name.
  Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  Message reply;
  const char* name = nullptr;
  // Running out of time before sending leaves reply null with no error set, which reads as no
  // answer below.
  if (hello && left() > 0)
    reply.reset(dbus_connection_send_with_reply_and_block(connection, hello.get(), left(), error.get()));
  if (!reply || !dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
      !dbus_bus_set_unique_name(connection, name)) {
    failure = dbus_error_is_set(error.get()) ? Classify(error) : NoAnswer();
    CloseBus(connection);
    return nullptr;
  }
  return connection;
}

// Asked without starting it, and bounded like every call here. Nothing when
// it runs.
std::optional<ResolverLinks::Failure> ResolverRuns(DBusConnection* connection) {
  Message ask(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                           "NameHasOwner"));
  const char* name = kService;
  if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
    return ResolverLinks::Failure{ResolverLinks::Failure::Kind::kError, DBUS_ERROR_NO_MEMORY, "the call could not be made"};
  Error error;
  Message reply(
      dbus_connection_send_with_reply_and_block(connection, ask.get(), kCallTimeoutMs, error.get()));
  dbus_bool_t owned = FALSE;
  if (!reply || !dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID))
    return Classify(error);
  if (!owned) return ResolverLinks::Failure{ResolverLinks::Failure::Kind::kNotRunning, DBUS_ERROR_NAME_HAS_NO_OWNER, ""};
  return std::nullopt;
}

// Null when the message cannot be allocated. Otherwise the link index is its first argument.
Message Call(const char* method, int32_t link) {
  Message message(dbus_message_new_method_call(kService, kPath, kManager, method));
  if (message) dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &link, DBUS_TYPE_INVALID);
  return message;
}

// SetLinkDNS(i ifindex, a(iay) addresses).
bool AppendServers(DBusMessage* message, const std::vector<std::string>& servers) {
  DBusMessageIter arguments, list;
  dbus_message_iter_init_append(message, &arguments);
  if (!dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(iay)", &list)) return false;
  for (const std::string& server : servers) {
    in_addr address{};
    if (inet_pton(AF_INET, server.c_str(), &address) != 1) return false;
    DBusMessageIter entry, bytes;
    const int32_t family = AF_INET;
    const auto* raw = reinterpret_cast<const unsigned char*>(&address);
    if (!dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry) ||
        !dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &family) ||
        !dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes) ||
        !dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &raw, sizeof address) ||
        !dbus_message_iter_close_container(&entry, &bytes) ||
        !dbus_message_iter_close_container(&list, &entry))
      return false;
  }
  // An empty servers list closes as an empty array.
  return dbus_message_iter_close_container(&arguments, &list);
}

// SetLinkDomains(i ifindex, a(sb) domains): the root domain "." as a
// routing-only domain (the flag) sends lookups of every name to this link.
// The "~" prefix is only the command line's spelling of that flag: over the
// bus, "~." would be a domain named "~".
bool AppendRoutingDomainForAll(DBusMessage* message) {
  DBusMessageIter arguments, list, entry;
  dbus_message_iter_init_append(message, &arguments);
  const char* domain = ".";
  const dbus_bool_t routing_only = TRUE;
  return dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(sb)", &list) &&
         dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &domain) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_BOOLEAN, &routing_only) &&
         dbus_message_iter_close_container(&list, &entry) &&
         dbus_message_iter_close_container(&arguments, &list);
}

}  // namespace

std::string ResolverLinks::Failure::Describe() const {
  switch (kind) {
    case Kind::kNotRunning:
      return "is not running";
    case Kind::kNoAnswer:
      // With kCallTimeoutMs at 2000 this reads "did not answer within 2 s"; the division drops any
      // part of a second.
      return "did not answer within " + std::to_string(kCallTimeoutMs / 1000) + " s";
    case Kind::kError:
      break;
  }
  return "refused: " + name + (message.empty() ? "" : ": " + message);
}

ResolverLinks::Connection ResolverLinks::Connect() {
  // OpenBus overwrites this on each path where it returns null.
  Failure failure{Failure::Kind::kNotRunning, "", ""};
  DBusConnection* connection = OpenBus(failure);
  if (connection == nullptr) return failure;
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  // Made before the ownership check, so that returning the failure destroys it and closes the
  // connection.
  std::unique_ptr<ResolverLinks> links(new ResolverLinks(connection));
  // A resolver that does not run sets nothing.
  if (auto absent = ResolverRuns(connection)) return std::move(*absent);
  return links;
}

ResolverLinks::~ResolverLinks() { CloseBus(connection_); }

std::optional<ResolverLinks::RouteFailure> ResolverLinks::RouteAllLookups(
    uint32_t link, const std::vector<std::string>& servers) const {
  // resolved's methods take the index as a signed 32-bit int.
  const auto index = static_cast<int32_t>(link);
  Message dns = Call("SetLinkDNS", index);
  Message domains = Call("SetLinkDomains", index);
  Message route = Call("SetLinkDefaultRoute", index);
  const dbus_bool_t enable = TRUE;
  // All three messages are built before any is sent, so a failed build leaves the link unchanged.
  if (!dns || !domains || !route || !AppendServers(dns.get(), servers) ||
      !AppendRoutingDomainForAll(domains.get()) ||
      !dbus_message_append_args(route.get(), DBUS_TYPE_BOOLEAN, &enable, DBUS_TYPE_INVALID))
    return RouteFailure{{Failure::Kind::kError, DBUS_ERROR_NO_MEMORY, "the calls could not be made"}, std::nullopt};
  bool changed = false;
  // changed records that an earlier call, in this order, already took effect.
  for (DBusMessage* message : {dns.get(), domains.get(), route.get()}) {
    if (auto failure = Send(message, nullptr)) {
      RouteFailure refused{std::move(*failure), std::nullopt};
      // Half a lock leaves the link unlike the others: what was taken goes
      // again, where resolved answers at all.
      if (changed && refused.failure.kind == Failure::Kind::kError) refused.undo = Revert(link);
      // undo stays empty when no revert was tried or the revert succeeded; otherwise it holds the
      // revert's own failure.
      return refused;
    }
    changed = true;
  }
  return std::nullopt;
}

std::optional<ResolverLinks::Failure> ResolverLinks::Revert(uint32_t link) const {
  Message revert = Call("RevertLink", static_cast<int32_t>(link));
  if (!revert) return Failure{Failure::Kind::kError, DBUS_ERROR_NO_MEMORY, "the call could not be made"};
  return Send(revert.get(), kNoSuchLink);
}

// Any reply is success, and so is an error named taken_as_done when one is given.
std::optional<ResolverLinks::Failure> ResolverLinks::Send(DBusMessage* call, const char* taken_as_done) const {
  Error error;
  Message reply(dbus_connection_send_with_reply_and_block(connection_, call, kCallTimeoutMs, error.get()));
  if (reply || (taken_as_done && error.Is(taken_as_done))) return std::nullopt;
  return Classify(error);
}

}  // namespace tarn::os
