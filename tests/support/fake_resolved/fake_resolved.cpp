// The stand-in for systemd-resolved: owns "org.freedesktop.resolve1" on the
// bus at argv[1] and answers the link methods of its Manager interface with
// their real signatures, writing each call as one line to the file argv[2]:
//   SetLinkDNS <index> <address>[,<address>...]
//   SetLinkDomains <index> <domain>:<routing|search>[,...]
//   SetLinkDefaultRoute <index> <true|false>
//   RevertLink <index>
// A link that does not exist here gets the resolver's NoSuchLink error, as
// from the real one (after the call is written). A domain that begins with
// "~" is refused as invalid: that is the command line's spelling of the
// routing-only flag, which the real daemon would take for a domain named
// "~" and so route nothing. With argv[3] = n[,m...], the n-th call (counted
// from 1), and the m-th, are written with " refused" after them and answered
// AccessDenied, as the real daemon answers a caller that polkit does not
// allow. Prints "ready" once the name is owned.
#include <arpa/inet.h>
#include <dbus/dbus.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr char kService[] = "org.freedesktop.resolve1";
constexpr char kManager[] = "org.freedesktop.resolve1.Manager";

// The call's text after its link index; nothing when the arguments do not
// have the method's signature.
bool Describe(DBusMessage* call, const char* method, std::string& text) {
  DBusMessageIter arguments;
  if (!dbus_message_iter_init(call, &arguments) ||
      dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_INT32)
    return false;
  int32_t index = 0;
  dbus_message_iter_get_basic(&arguments, &index);
  text = std::string(method) + " " + std::to_string(index);
  const bool more = dbus_message_iter_next(&arguments);
  if (std::strcmp(method, "RevertLink") == 0) return !more;
  if (!more) return false;
  if (std::strcmp(method, "SetLinkDefaultRoute") == 0) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_BOOLEAN) return false;
    dbus_bool_t enable = FALSE;
    dbus_message_iter_get_basic(&arguments, &enable);
    text += enable ? " true" : " false";
    return !dbus_message_iter_next(&arguments);
  }
  const char* element = std::strcmp(method, "SetLinkDNS") == 0 ? "(iay)" : "(sb)";
  char* signature = dbus_message_iter_get_signature(&arguments);
  const bool typed = std::string(signature) == std::string("a") + element;
  dbus_free(signature);
  if (!typed) return false;
  DBusMessageIter list;
  dbus_message_iter_recurse(&arguments, &list);
  std::string items;
  while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&list, &entry);
    if (!items.empty()) items += ",";
    if (*element == '(' && element[1] == 'i') {
      int32_t family = 0;
      dbus_message_iter_get_basic(&entry, &family);
      dbus_message_iter_next(&entry);
      DBusMessageIter bytes;
      dbus_message_iter_recurse(&entry, &bytes);
      const unsigned char* raw = nullptr;
      int length = 0;
      dbus_message_iter_get_fixed_array(&bytes, &raw, &length);
      char address[INET6_ADDRSTRLEN] = "?";
      if ((family == AF_INET && length == 4) || (family == AF_INET6 && length == 16))
        inet_ntop(family, raw, address, sizeof address);
      items += address;
    } else {
      const char* domain = nullptr;
      dbus_bool_t routing = FALSE;
      dbus_message_iter_get_basic(&entry, &domain);
      dbus_message_iter_next(&entry);
      dbus_message_iter_get_basic(&entry, &routing);
      if (*domain == '~') return false;
      items += std::string(domain) + (routing ? ":routing" : ":search");
    }
    dbus_message_iter_next(&list);
  }
  text += " " + items;
  return !dbus_message_iter_next(&arguments);
}

DBusMessage* Answer(DBusMessage* call, FILE* record, const std::set<int>& refused) {
  static int calls = 0;
  const char* method = dbus_message_get_member(call);
  for (const char* known : {"SetLinkDNS", "SetLinkDomains", "SetLinkDefaultRoute", "RevertLink"}) {
    if (std::strcmp(method, known) != 0) continue;
    std::string text;
    if (!Describe(call, known, text))
      return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "wrong arguments");
    const bool refuse = refused.count(++calls) != 0;
    std::fprintf(record, "%s%s\n", text.c_str(), refuse ? " refused" : "");
    std::fflush(record);
    if (refuse)
      return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "Permission denied");
    int32_t index = 0;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
    char name[IF_NAMESIZE];
    if (index <= 0 || if_indextoname(static_cast<unsigned>(index), name) == nullptr)
      return dbus_message_new_error(call, "org.freedesktop.resolve1.NoSuchLink", "Link unknown");
    return dbus_message_new_method_return(call);
  }
  return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, method);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  std::set<int> refused;
  std::istringstream numbers(argc == 4 ? argv[3] : "");
  for (std::string number; std::getline(numbers, number, ',');) refused.insert(std::atoi(number.c_str()));
  FILE* record = std::fopen(argv[2], "a");
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(argv[1], &error);
  if (!record || !bus || !dbus_bus_register(bus, &error) ||
      dbus_bus_request_name(bus, kService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
          DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "fake resolved: %s\n", error.message ? error.message : "no bus");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
          dbus_message_has_interface(message, kManager)) {
        DBusMessage* reply = Answer(message, record, refused);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
  return 0;
}
