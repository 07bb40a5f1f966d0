#include "support/real_resolved/real_resolved.h"

#include <arpa/inet.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "support/netns/netns.h"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// The socket lands in the tmpfs that Prepare mounts over /run, so the bus started here is reached
// at the usual system bus path.
constexpr char kBusAddress[] = "unix:path=/run/dbus/system_bus_socket";
constexpr char kService[] = "org.freedesktop.resolve1";
constexpr char kPath[] = "/org/freedesktop/resolve1";
constexpr char kManager[] = "org.freedesktop.resolve1.Manager";
// Prepare uses this account's uid when the machine has it, and otherwise adds the account with
// kSpareId.
constexpr char kResolverUser[] = "systemd-resolve";
// The resolver's user where the machine has none: an id no one else has.
constexpr uid_t kSpareId = 64990;
// Bounds on waits for the daemons and the stub; each ends at its event.
constexpr int kStartBoundMs = 30000;
// Bounds each blocking D-Bus call made through Send and the wait for the stub's answer in
// LookUpThroughStub.
constexpr int kAnswerBoundMs = 10000;

// The machine's system bus policy, in short: calls only to names that a
// policy of their own opens, as the resolver's does.
constexpr char kBusPolicy[] =
    R"(<policy context="default"><allow user="*"/><deny own="*"/><deny send_type="method_call"/>)"
    R"(<allow send_type="signal"/><allow send_requested_reply="true" send_type="method_return"/>)"
    R"(<allow send_requested_reply="true" send_type="error"/><allow receive_type="method_call"/>)"
    R"(<allow receive_type="method_return"/><allow receive_type="error"/><allow receive_type="signal"/>)"
    R"(<allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>)"
    R"(<allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>)"
    R"(</policy>)";

// Lookups come only from the links' own servers: none of the machine's, no
// fallback, no cache that would hide a query, nothing but unicast DNS.
constexpr char kResolverConfig[] =
    "[Resolve]\nDNS=\nFallbackDNS=\nDomains=\nLLMNR=no\nMulticastDNS=no\nDNSSEC=no\nDNSOverTLS=no\n"
    "Cache=no\nDNSStubListener=yes\nReadEtcHosts=no\n";

// Starts argv with `env`, its standard output on `output` (or the log) and
// its standard error on the log; it dies with the test.
pid_t StartDaemon(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const fs::path& log, int output) {
  // Taken before fork so the child can tell whether the parent ended before the death signal was
  // armed: then getppid differs, no SIGKILL would ever come, and the child leaves with 127.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  // Opened for appending so the bus daemon and the resolver share one log; O_CLOEXEC closes this
  // descriptor at exec while the dup2 copies on 1 and 2, which lose the flag, stay open.
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The constructor passes the pipe's write end for the bus daemon, so its printed address goes
  // there; -1 sends the resolver's standard output to the log.
  dup2(output >= 0 ? output : log_fd, STDOUT_FILENO);
  dup2(log_fd, STDERR_FILENO);
  std::vector<char*> args, environment;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  for (const auto& entry : env) environment.push_back(const_cast<char*>(entry.c_str()));
  args.push_back(nullptr);
  environment.push_back(nullptr);
  // execve does not search PATH, so argv[0] must be a full path; if it fails, the child's 127 is
  // seen only by waitpid.
  execve(args[0], args.data(), environment.data());
  _exit(127);
}

// Skips pids that are not positive, such as a daemon that was never started or one WaitForName
// already reaped; waitpid after the kill leaves no zombie.
void EndDaemon(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Made world-readable so daemons that drop root can read the copy, then bind-mounted over the
// original path.
bool BindFile(const fs::path& file, const char* over) {
  chmod(file.c_str(), 0644);
  return mount(file.c_str(), over, nullptr, MS_BIND, nullptr) == 0;
}

// The machine's accounts file with `line` added.
bool AddAccount(const fs::path& copy, const char* original, const std::string& line) {
  // The copy is the original's content followed by the new line; success needs both the written
  // copy and the bind mount.
  std::ifstream in(original);
  std::ofstream out(copy);
  out << in.rdbuf() << line << "\n";
  return static_cast<bool>(out) && BindFile(copy, original);
}

// A connection opened with dbus_connection_open_private is closed before its last reference goes,
// as libdbus requires of private connections.
struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Each caller gets a private connection of its own; dbus_bus_register sends Hello, and if that
// fails the reset closes the connection, so a null result covers both failures and the error text
// is dropped.
Connection OpenBus() {
  DBusError error;
  dbus_error_init(&error);
  Connection connection(dbus_connection_open_private(kBusAddress, &error));
  if (connection && !dbus_bus_register(connection.get(), &error)) connection.reset();
  dbus_error_free(&error);
  return connection;
}

// Blocks up to kAnswerBoundMs; an error reply or a timeout gives null, which callers take as
// failure.
Message Send(DBusConnection* connection, DBusMessage* call) {
  DBusError error;
  dbus_error_init(&error);
  Message reply(dbus_connection_send_with_reply_and_block(connection, call, kAnswerBoundMs, &error));
  dbus_error_free(&error);
  return reply;
}

// A D-Bus value as text: containers in brackets, strings quoted.
void Describe(DBusMessageIter* values, std::string& text) {
  // Walks the values recursively: arrays print in square brackets, every other container (struct,
  // variant, dict entry) in round ones, each value followed by a space; a variant holding an array
  // of the one string x prints as (["x" ] ) with its trailing spaces.
  for (int type; (type = dbus_message_iter_get_arg_type(values)) != DBUS_TYPE_INVALID;
       dbus_message_iter_next(values)) {
    if (dbus_type_is_container(type)) {
      DBusMessageIter inner;
      dbus_message_iter_recurse(values, &inner);
      text += type == DBUS_TYPE_ARRAY ? "[" : "(";
      Describe(&inner, text);
      text += type == DBUS_TYPE_ARRAY ? "] " : ") ";
      continue;
    }
    DBusBasicValue value{};
    dbus_message_iter_get_basic(values, &value);
    switch (type) {
      case DBUS_TYPE_STRING:
      case DBUS_TYPE_OBJECT_PATH:
        text += std::string("\"") + value.str + "\" ";
        break;
      case DBUS_TYPE_BYTE:
        text += std::to_string(value.byt) + " ";
        break;
      case DBUS_TYPE_BOOLEAN:
        text += value.bool_val ? "true " : "false ";
        break;
      case DBUS_TYPE_INT32:
        text += std::to_string(value.i32) + " ";
        break;
      case DBUS_TYPE_UINT32:
        text += std::to_string(value.u32) + " ";
        break;
      default:
        text += std::to_string(value.u64) + " ";
    }
  }
}

// A DNS name in wire form.
void AppendName(std::string& packet, const std::string& name) {
  // Each dot-separated label becomes its length byte and its text, and a zero byte ends the name:
  // "a.bc" gives 1 a 2 b c 0.
  std::istringstream labels(name);
  for (std::string label; std::getline(labels, label, '.');) {
    packet += static_cast<char>(label.size());
    packet += label;
  }
  packet += '\0';
}

// The offset after the name at `at`, or 0 when the packet ends first.
std::size_t SkipName(const unsigned char* packet, std::size_t size, std::size_t at) {
  // A byte with both top bits set starts a two-byte pointer that ends the name, a zero byte ends
  // it, and any other byte is a label length to jump over; from 12, the bytes 3 w w w 0 give 17.
  // Offset 0 is never a real end since names start at 12, so it can mean failure.
  while (at < size) {
    if ((packet[at] & 0xc0) == 0xc0) return at + 2 <= size ? at + 2 : 0;
    if (packet[at] == 0) return at + 1;
    at += packet[at] + 1u;
  }
  return 0;
}

// Big-endian: the bytes 0x01 0x02 give 258.
uint16_t Read16(const unsigned char* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

// The package path is fixed at build time; an empty result means the resolver binary is not there,
// and the error_code turns an unreadable path into that result instead of an exception.
fs::path RealResolved::Package() {
  const fs::path package = QEL_RESOLVED_PACKAGE;
  std::error_code error;
  return fs::exists(package / "lib/systemd/systemd-resolved", error) ? package : fs::path();
}

// Each failure records failure_ and returns at once, so later daemons are never started.
RealResolved::RealResolved(const fs::path& folder) : log_(folder / "resolved.log") {
  if (Package().empty()) {
    failure_ = "the package is not unpacked at " QEL_RESOLVED_PACKAGE " (.ci/setup does it)";
    return;
  }
  if (!Prepare(folder)) return;
  // The bus daemon's first printed address is the sign that it listens; its text is never read.
  int address[2];
  if (pipe2(address, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return;
  }
  bus_ = StartDaemon({"/usr/bin/dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork",
                      "--print-address"},
                     {"PATH=/usr/bin:/bin"}, log_, address[1]);
  // The parent drops its copy of the write end so only the daemon holds it.
  close(address[1]);
  pollfd listening{address[0], POLLIN, 0};
  const bool up = poll(&listening, 1, kStartBoundMs) == 1;
  close(address[0]);
  if (!up) {
    failure_ = "the bus daemon did not start (see " + log_.string() + ")";
    return;
  }
  // As the service file starts it, but as root: it drops to its user itself.
  resolved_ = StartDaemon({(Package() / "lib/systemd/systemd-resolved").string()},
                          {"PATH=/usr/bin:/bin", "SYSTEMD_LOG_TARGET=console", "SYSTEMD_LOG_LEVEL=debug"}, log_, -1);
  if (!WaitForName()) failure_ = "the resolver did not take its name (see " + log_.string() + ")";
}

// Stops the daemons in the reverse of their start order.
RealResolved::~RealResolved() {
  EndDaemon(resolved_);
  EndDaemon(bus_);
}

// Works only inside the private namespace; the tmpfs over /run keeps the bus socket and the
// resolver's runtime folders away from the machine's.
bool RealResolved::Prepare(const fs::path& folder) {
  if (!InPrivateNetns()) {
    failure_ = "needs root and a private network namespace";
    return false;
  }
  // The machine's own resolver account is used when present; otherwise the passwd and group copies
  // add it with kSpareId.
  uid_t id = kSpareId;
  const passwd* account = getpwnam(kResolverUser);
  if (account) id = account->pw_uid;
  // With kSpareId this becomes "systemd-resolve:x:64990:64990", and the passwd line adds the name,
  // home and shell.
  const std::string user = std::string(kResolverUser) + ":x:" + std::to_string(id) + ":" + std::to_string(id);
  if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
      (!account && (!AddAccount(folder / "passwd", "/etc/passwd", user + ":resolver:/:/usr/sbin/nologin") ||
                    !AddAccount(folder / "group", "/etc/group", std::string(kResolverUser) + ":x:" +
                                                                    std::to_string(id) + ":"))) ||
      !UseNameServer("127.0.0.53")) {
    // errno belongs to whichever call failed last, the mount, the account copies or UseNameServer.
    failure_ = std::string("cannot make the private /run, accounts or resolv.conf: ") + std::strerror(errno);
    return false;
  }
  std::error_code error;
  // Failures here are not reported; the chown below fails if the resolver's folder is missing.
  for (const char* made : {"/run/dbus", "/run/systemd/resolve", "/run/systemd/resolved.conf.d"})
    fs::create_directories(made, error);
  // Owned by the resolver's id so the daemon can still write there after it drops root.
  if (chown("/run/systemd/resolve", id, id) != 0) {
    failure_ = "cannot hand /run/systemd/resolve to the resolver";
    return false;
  }
  // A drop-in under /run/systemd/resolved.conf.d, where the resolver reads it over its main
  // configuration.
  std::ofstream("/run/systemd/resolved.conf.d/qel-test.conf") << kResolverConfig;
  // A system-type bus on kBusAddress with EXTERNAL authentication, the default policy above, and
  // the package's own policy for the resolver's name included after it.
  std::ofstream(folder / "bus.conf") << "<busconfig><type>system</type><listen>" << kBusAddress
                                     << "</listen><auth>EXTERNAL</auth>" << kBusPolicy << "<include>"
                                     << (Package() / "usr/share/dbus-1/system.d/org.freedesktop.resolve1.conf").string()
                                     << "</include></busconfig>";
  return true;
}

// Polls NameHasOwner every 10 ms until the name is owned, the deadline passes, or the resolver
// exits.
bool RealResolved::WaitForName() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
  const Connection bus = OpenBus();
  if (!bus) return false;
  while (std::chrono::steady_clock::now() < deadline) {
    // A resolver that already exited is reaped here and marked -1, so the destructor does not kill
    // a pid that may have been reused.
    if (waitpid(resolved_, nullptr, WNOHANG) == resolved_) {
      resolved_ = -1;
      return false;
    }
    Message ask(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                             "NameHasOwner"));
    const char* name = kService;
    dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    const Message reply = Send(bus.get(), ask.get());
    dbus_bool_t owned = FALSE;
    // A null reply or a false answer keeps the loop polling.
    if (reply && dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &owned, DBUS_TYPE_INVALID) &&
        owned)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Calls SetLinkDNS with the link index and one entry of the IPv4 family and the four address
// bytes; a server that is not an IPv4 address fails before any call, and any non-error reply
// counts as success.
bool RealResolved::SetLinkDns(int link, const std::string& server) {
  const Connection bus = OpenBus();
  in_addr address{};
  if (!bus || inet_pton(AF_INET, server.c_str(), &address) != 1) return false;
  Message call(dbus_message_new_method_call(kService, kPath, kManager, "SetLinkDNS"));
  DBusMessageIter arguments, list, entry, bytes;
  const int32_t index = link;
  const int32_t family = AF_INET;
  // dbus_message_iter_append_fixed_array takes the address of a pointer to the bytes.
  const auto* raw = reinterpret_cast<const unsigned char*>(&address);
  dbus_message_iter_init_append(call.get(), &arguments);
  dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &index);
  // Containers close innermost first, each on the iterator it was opened from, so the signature
  // built is (iay) inside an array.
  dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "(iay)", &list);
  dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &family);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
  dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &raw, sizeof address);
  dbus_message_iter_close_container(&entry, &bytes);
  dbus_message_iter_close_container(&list, &entry);
  dbus_message_iter_close_container(&arguments, &list);
  return Send(bus.get(), call.get()) != nullptr;
}

// Reads the Manager's DNS and Domains properties into one line each, as "DNS: " followed by
// Describe's text; a failed Get leaves just the label.
std::string RealResolved::Settings() {
  const Connection bus = OpenBus();
  if (!bus) return "no bus";
  std::string text;
  for (const char* property : {"DNS", "Domains"}) {
    Message get(dbus_message_new_method_call(kService, kPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    const char* interface = kManager;
    dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    const Message reply = Send(bus.get(), get.get());
    DBusMessageIter values;
    text += std::string(property) + ": ";
    if (reply && dbus_message_iter_init(reply.get(), &values)) Describe(&values, text);
    text += "\n";
  }
  return text;
}

// Polls every 10 ms: GetLink gives the link's object, whose ScopesMask is read; it ends true once
// the DNS bit's presence matches wanted. An unknown link or failed read leaves the mask 0, so
// wanted false succeeds at once.
bool RealResolved::WaitForDnsScope(int link, bool wanted) {
  // SD_RESOLVED_DNS in a link's scope mask.
  constexpr uint64_t kDnsScope = 1;
  const Connection bus = OpenBus();
  if (!bus) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
  while (std::chrono::steady_clock::now() < deadline) {
    uint64_t scopes = 0;
    Message find(dbus_message_new_method_call(kService, kPath, kManager, "GetLink"));
    const int32_t index = link;
    dbus_message_append_args(find.get(), DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
    const char* object = nullptr;
    // No such link: no scope either.
    if (const Message found = Send(bus.get(), find.get());
        found && dbus_message_get_args(found.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &object, DBUS_TYPE_INVALID)) {
      Message get(dbus_message_new_method_call(kService, object, DBUS_INTERFACE_PROPERTIES, "Get"));
      const char* interface = "org.freedesktop.resolve1.Link";
      const char* property = "ScopesMask";
      dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                               DBUS_TYPE_INVALID);
      DBusMessageIter reply, variant;
      if (const Message value = Send(bus.get(), get.get());
          value && dbus_message_iter_init(value.get(), &reply) &&
          dbus_message_iter_get_arg_type(&reply) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&reply, &variant);
        // Only a uint64 inside the variant is taken; anything else leaves the mask 0.
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT64)
          dbus_message_iter_get_basic(&variant, &scopes);
      }
    }
    if (((scopes & kDnsScope) != 0) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An address or answer that does not parse as IPv4 returns before any socket, leaving no thread to
// join.
CountingDnsServer::CountingDnsServer(const std::string& address, const std::string& answer) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(53);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      inet_pton(AF_INET, answer.c_str(), answer_) != 1)
    return;
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  wake_ = eventfd(0, EFD_CLOEXEC);
  // Any failure leaves socket_ -1 and starts no thread, so the destructor only closes descriptors.
  if (socket_ < 0 || wake_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    return;
  }
  // Started last, after the socket is bound, so Serve only ever reads a bound socket.
  thread_ = std::thread([this] { Serve(); });
}

// One write to the eventfd wakes Serve's poll and ends its loop; the join comes before closing, so
// the thread never uses a closed descriptor.
CountingDnsServer::~CountingDnsServer() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (socket_ >= 0) close(socket_);
  if (wake_ >= 0) close(wake_);
}

// Waits with no timeout on the socket and the eventfd, and returns on a wake or a poll error. A
// datagram counts as a query only when its 12-byte header, question name and 4 type and class
// bytes all fit; others are dropped uncounted.
void CountingDnsServer::Serve() {
  pollfd waits[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  unsigned char query[512];
  while (poll(waits, 2, -1) > 0 && !(waits[1].revents & POLLIN)) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t size = recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (size < 12) continue;
    const std::size_t name_end = SkipName(query, static_cast<std::size_t>(size), 12);
    if (name_end == 0 || name_end + 4 > static_cast<std::size_t>(size)) continue;
    ++queries_;
    // The two bytes after the name are the question type; 1 is the A type the stub lookup asks
    // for.
    const bool asks_a = Read16(query + name_end) == 1;
    // The header with the answer's flags and counts, the question, the record.
    std::string reply(reinterpret_cast<const char*>(query), 2);
    reply += std::string("\x81\x80\x00\x01\x00", 5) + (asks_a ? '\x01' : '\x00') + std::string(4, '\0');
    // Copies the question, from offset 12 through type and class: with name_end 17 that is 9
    // bytes.
    reply.append(reinterpret_cast<const char*>(query) + 12, name_end + 4 - 12);
    if (asks_a) {
      // A fixed record part followed by the four bytes of answer_.
      reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
      reply.append(reinterpret_cast<const char*>(answer_), 4);
    }
    sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

// Gives "no answer" when sending fails or nothing of at least 12 bytes comes within
// kAnswerBoundMs, an empty string for a malformed reply or one without an IPv4 A record, and
// otherwise the first such address as dotted text.
std::string LookUpThroughStub(const std::string& name) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in stub{};
  stub.sin_family = AF_INET;
  stub.sin_port = htons(53);
  inet_pton(AF_INET, "127.0.0.53", &stub.sin_addr);
  // Id 0x5153, recursion desired, one question for an A record.
  std::string query("\x51\x53\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  AppendName(query, name);
  query += std::string("\x00\x01\x00\x01", 4);
  unsigned char reply[1500];
  ssize_t size = -1;
  pollfd answered{fd, POLLIN, 0};
  if (sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&stub), sizeof stub) > 0 &&
      poll(&answered, 1, kAnswerBoundMs) == 1)
    size = recv(fd, reply, sizeof reply, 0);
  close(fd);
  if (size < 12) return "no answer";
  const auto total = static_cast<std::size_t>(size);
  // Skips the one question that was sent, its name from 12 and then 4 bytes of type and class.
  std::size_t at = SkipName(reply, total, 12);
  if (at == 0) return "";
  at += 4;
  // The answer count is read at header offset 6. Each record is a name, then 10 fixed bytes with
  // the type at +0 and the data length at +8, then the data: a 2-byte name at 29 puts the type at
  // 31, the length at 39 and the data from 41.
  for (uint16_t record = 0, records = Read16(reply + 6); record < records; ++record) {
    at = SkipName(reply, total, at);
    if (at == 0 || at + 10 > total) return "";
    const uint16_t type = Read16(reply + at);
    const uint16_t data = Read16(reply + at + 8);
    at += 10;
    if (at + data > total) return "";
    char text[INET_ADDRSTRLEN] = "";
    // The first record of type 1 with 4 data bytes wins; records of other types are stepped over
    // by their data length.
    if (type == 1 && data == 4) return inet_ntop(AF_INET, reply + at, text, sizeof text);
    at += data;
  }
  return "";
}

}  // namespace qel::testing
