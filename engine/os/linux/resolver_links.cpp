#include "engine/os/resolver_links.h"

#include <arpa/inet.h>
#include <dbus/dbus.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace tarn::os {
namespace {

constexpr char kService[] = "org.freedesktop.resolve1";
constexpr char kPath[] = "/org/freedesktop/resolve1";
constexpr char kManager[] = "org.freedesktop.resolve1.Manager";
constexpr char kNoSuchLink[] = "org.freedesktop.resolve1.NoSuchLink";
// A resolver that does not answer must not hold up a teardown for long.
constexpr int kCallTimeoutMs = 2000;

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

struct MessageDeleter {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

DBusConnection* OpenBus(Error& error) {
  const char* address = std::getenv(ResolverLinks::kBusVariable);
  if (address == nullptr || *address == '\0') return dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get());
  DBusConnection* connection = dbus_connection_open_private(address, error.get());
  if (connection == nullptr) return nullptr;
  if (!dbus_bus_register(connection, error.get())) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return connection;
}

// Asked without starting it, and bounded like every call here.
bool ResolverRuns(DBusConnection* connection) {
  Message ask(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                           "NameHasOwner"));
  const char* name = kService;
  if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
    return false;
  Error error;
  Message reply(
      dbus_connection_send_with_reply_and_block(connection, ask.get(), kCallTimeoutMs, error.get()));
  dbus_bool_t owned = FALSE;
  return reply &&
         dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID) &&
         owned;
}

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
  return dbus_message_iter_close_container(&arguments, &list);
}

// SetLinkDomains(i ifindex, a(sb) domains): "~." as a routing-only domain
// sends lookups of every name to this link.
bool AppendRoutingDomainForAll(DBusMessage* message) {
  DBusMessageIter arguments, list, entry;
  dbus_message_iter_init_append(message, &arguments);
  const char* domain = "~.";
  const dbus_bool_t routing_only = TRUE;
  return dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(sb)", &list) &&
         dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &domain) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_BOOLEAN, &routing_only) &&
         dbus_message_iter_close_container(&list, &entry) &&
         dbus_message_iter_close_container(&arguments, &list);
}

}  // namespace

std::unique_ptr<ResolverLinks> ResolverLinks::Connect() {
  Error error;
  DBusConnection* connection = OpenBus(error);
  if (connection == nullptr) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  std::unique_ptr<ResolverLinks> links(new ResolverLinks(connection));
  // A resolver that does not run sets nothing.
  if (!ResolverRuns(connection)) return nullptr;
  return links;
}

ResolverLinks::~ResolverLinks() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

bool ResolverLinks::RouteAllLookups(uint32_t link, const std::vector<std::string>& servers) const {
  const auto index = static_cast<int32_t>(link);
  Message dns = Call("SetLinkDNS", index);
  Message domains = Call("SetLinkDomains", index);
  Message route = Call("SetLinkDefaultRoute", index);
  const dbus_bool_t enable = TRUE;
  if (!dns || !domains || !route || !AppendServers(dns.get(), servers) ||
      !AppendRoutingDomainForAll(domains.get()) ||
      !dbus_message_append_args(route.get(), DBUS_TYPE_BOOLEAN, &enable, DBUS_TYPE_INVALID))
    return false;
  for (DBusMessage* message : {dns.get(), domains.get(), route.get()}) {
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(connection_, message, kCallTimeoutMs,
                                                            error.get()));
    if (!reply) return false;
  }
  return true;
}

bool ResolverLinks::Revert(uint32_t link) const {
  Message revert = Call("RevertLink", static_cast<int32_t>(link));
  if (!revert) return false;
  Error error;
  Message reply(dbus_connection_send_with_reply_and_block(connection_, revert.get(), kCallTimeoutMs,
                                                          error.get()));
  return reply != nullptr || error.Is(kNoSuchLink);
}

}  // namespace tarn::os
