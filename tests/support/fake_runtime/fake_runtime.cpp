#include "fake_runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/ethernet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/hang_guard/hang_guard.h"

namespace fake = qel::testing::fake_runtime;
using nlohmann::json;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ReadLink(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

json OpenDescriptors() {
  json fds = json::array();
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

void WriteRecord(const std::string& file, int argc, char** argv, const json& config) {
  json record;
  record["argv"] = json::array();
  for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
  record["cwd"] = ReadLink("/proc/self/cwd");
  record["fds"] = OpenDescriptors();
  record["stdin"] = ReadLink("/proc/self/fd/0");
  record["pid"] = getpid();
  record["pgid"] = getpgrp();
  record["config"] = config;
  const std::string temporary = file + ".tmp";
  std::ofstream(temporary) << record.dump();
  std::rename(temporary.c_str(), file.c_str());
}

// Opens a TUN device and brings it up; the device lives while the fd does.
int CreateTun(const std::string& name) {
  const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    close(fd);
    return -1;
  }
  std::ofstream("/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6") << "1";
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP;
    ioctl(sock, SIOCSIFFLAGS, &request);
  }
  if (sock >= 0) close(sock);
  return fd;
}

// Says "grandchild <pid>" so that a test can clean up one that escaped.
void LeaveGrandchild(const std::string& how) {
  if (how != "group" && how != "escape") return;
  // The process that started this one: the test, or the engine it runs.
  const int starter = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
  const pid_t pid = fork();
  if (pid == 0) {
    if (how == "escape") setsid();
    // Holds stdout (inherited) until it is killed, the starter ends, or
    // twice a test's hang guard has passed: one that outlives a stop by less
    // could not show that the stop left it behind.
    pollfd ended{starter, POLLIN, 0};
    poll(&ended, starter < 0 ? 0 : 1, static_cast<int>(2 * qel::testing::kHangGuard.count()));
    _exit(0);
  }
  if (starter >= 0) close(starter);
  std::printf("grandchild %d\n", static_cast<int>(pid));
  std::fflush(stdout);
}

// An IPv4 datagram between two documentation addresses: the kernel counts
// it on the device and then drops it, since neither end is on this machine.
std::string Datagram(std::size_t payload) {
  std::string packet(sizeof(iphdr) + sizeof(udphdr) + payload, '\0');
  auto* ip = reinterpret_cast<iphdr*>(packet.data());
  ip->version = 4;
  ip->ihl = 5;
  ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
  ip->ttl = 64;
  ip->protocol = IPPROTO_UDP;
  inet_pton(AF_INET, "198.51.100.1", &ip->saddr);
  inet_pton(AF_INET, "198.51.100.2", &ip->daddr);
  uint32_t sum = 0;
  for (std::size_t i = 0; i < sizeof(iphdr); i += 2)
    sum += static_cast<uint32_t>(static_cast<unsigned char>(packet[i]) << 8 | static_cast<unsigned char>(packet[i + 1]));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip->check = htons(static_cast<uint16_t>(~sum));
  auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
  udp->source = htons(40000);
  udp->dest = htons(9);
  udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload));
  return packet;
}

// One turn of made-up traffic: a datagram out through the device (a packet
// socket hands it to the device as the kernel's own traffic would go) and
// a larger one in.
void MoveTraffic(int tun, int packet_socket, int index) {
  static const std::string out = Datagram(300);
  static const std::string in = Datagram(1200);
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_IP);
  to.sll_ifindex = index;
  (void)!sendto(packet_socket, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  for (int i = 0; i < 4; ++i) (void)!write(tun, in.data(), in.size());
}

// Takes every packet off the device, as a runtime carrying it would: that is
// when the kernel counts it as sent. With a traffic period, it also moves
// traffic of its own at that pace.
void CarryTraffic(int tun, const std::string& name, long period_ms) {
  const int packet_socket = period_ms > 0 ? socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP)) : -1;
  ifreq request{};
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  const int index = packet_socket >= 0 && ioctl(packet_socket, SIOCGIFINDEX, &request) == 0 ? request.ifr_ifindex : 0;
  if (period_ms > 0 && (packet_socket < 0 || index == 0))
    std::fprintf(stderr, "fake runtime: cannot send through the TUN device\n");
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + std::chrono::milliseconds(period_ms);
  char packet[65536];
  for (;;) {
    int wait = -1;
    if (period_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      wait = static_cast<int>(std::max<long>(0, left));
    }
    pollfd readable{tun, POLLIN, 0};
    const int ready = poll(&readable, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && read(tun, packet, sizeof packet) < 0 && errno != EINTR && errno != EAGAIN) break;
    if (period_ms > 0 && Clock::now() >= next) {
      MoveTraffic(tun, packet_socket, index);
      next += std::chrono::milliseconds(period_ms);
    }
  }
}

void OnSigint(int) { _exit(0); }

// The document in the file, parsed strictly; none when the file cannot be
// read or is no JSON.
std::optional<json> ReadJson(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (path.empty() || !file) return std::nullopt;
  json parsed = json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The exit code of a refusal.
constexpr int kRefused = 2;

// The member at the end of `keys`, through objects only; null when absent.
json Member(const json& start, std::initializer_list<const char*> keys) {
  const json* at = &start;
  for (const char* key : keys) {
    if (!at->is_object() || !at->contains(key)) return nullptr;
    at = &at->at(key);
  }
  return *at;
}

// Why a runtime would not start on this pair of files (config.json, and
// the xray.json it names); empty when it would.
std::string Refusal(const json& config) {
  for (const char* key : {"configPath", "tunName", "bindInterface"}) {
    if (!Member(config, {key}).is_string()) return std::string("config.json has no text \"") + key + "\"";
  }
  const std::string tun_name = config.at("tunName");
  const std::string egress = config.at("bindInterface");
  const std::optional<json> xray = ReadJson(config.at("configPath"));
  if (!xray || !xray->is_object()) return "xray.json is not a JSON object";
  const auto is_tun = [&](const json& inbound) {
    return Member(inbound, {"protocol"}) == "tun" && Member(inbound, {"settings", "name"}) == tun_name;
  };
  const json inbounds = xray->value("inbounds", json());
  if (!inbounds.is_array() || std::none_of(inbounds.begin(), inbounds.end(), is_tun))
    return "no TUN inbound named \"" + tun_name + "\"";
  const json outbounds = xray->value("outbounds", json());
  if (!outbounds.is_array()) return "xray.json has no outbounds";
  // Without an egress interface the engine leaves the outbounds as they are.
  if (egress.empty()) return "";
  for (std::size_t i = 0; i < outbounds.size(); ++i) {
    const json& outbound = outbounds[i];
    // Such outbounds send nothing anywhere: nothing to bind.
    const json protocol = Member(outbound, {"protocol"});
    if (protocol == "blackhole" || protocol == "loopback") continue;
    if (Member(outbound, {"streamSettings", "sockopt", "interface"}) != egress)
      return "outbound " + std::to_string(i) + " is not bound to the egress interface \"" + egress + "\"";
  }
  return "";
}

// Says why on its output and ends, as a runtime does with a config it
// cannot use.
int Refuse(const std::string& why) {
  std::printf("fake runtime: refused: %s\n", why.c_str());
  std::fflush(stdout);
  return kRefused;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string lifetime = Env(fake::kLifetimeMs);
  const long lifetime_ms = lifetime.empty() ? 60000 : std::atol(lifetime.c_str());
  alarm(static_cast<unsigned>((lifetime_ms + 999) / 1000));
  signal(SIGINT, Env(fake::kSigint) == "ignore" ? SIG_IGN : OnSigint);

  std::string config_path;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-configPath") config_path = argv[i + 1];
  }
  const std::optional<json> config = ReadJson(config_path);
  if (!config || !config->is_object()) return Refuse("no usable config at '" + config_path + "'");
  if (const std::string refusal = Refusal(*config); !refusal.empty()) return Refuse(refusal);
  if (const auto record = Env(fake::kRecord); !record.empty()) WriteRecord(record, argc, argv, *config);
  const std::string output = Decode(Env(fake::kOutput));
  (void)!write(1, output.data(), output.size());
  LeaveGrandchild(Env(fake::kGrandchild));
  if (Env(fake::kExit) == "now") return 0;

  if (const auto after = Env(fake::kTunAfterMs); !after.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(after.c_str())));
    const std::string name = config->at("tunName");
    const int tun = CreateTun(name);
    if (tun < 0) {
      std::fprintf(stderr, "fake runtime: cannot create the TUN device\n");
    } else {
      CarryTraffic(tun, name, std::atol(Env(fake::kTrafficMs).c_str()));
    }
  }
  for (;;) pause();
}
