#include "support/netns/netns.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qel::testing {

namespace {

bool in_private_netns = false;
bool in_private_mounts = false;

// A node of its own for the TUN device, with `mode`, mounted over
// /dev/net/tun.
bool MountTunDevice(mode_t mode) {
  if (!in_private_mounts) return false;
  struct stat tun {};
  if (stat("/dev/net/tun", &tun) != 0 || !S_ISCHR(tun.st_mode)) return false;
  char folder[] = "/tmp/qel-tun-XXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::string node = std::string(folder) + "/tun";
  bool mounted = mknod(node.c_str(), S_IFCHR | mode, tun.st_rdev) == 0 && chmod(node.c_str(), mode) == 0 &&
                 chown(node.c_str(), 0, 0) == 0 &&
                 mount(node.c_str(), "/dev/net/tun", nullptr, MS_BIND, nullptr) == 0;
  // The mount keeps the node itself.
  unlink(node.c_str());
  rmdir(folder);
  return mounted;
}

}  // namespace

bool EnterPrivateNetns() {
  in_private_netns = unshare(CLONE_NEWNET) == 0 && Ip("link set lo up");
  // Mounts made here stay here; the network namespace works without it.
  in_private_mounts = in_private_netns && unshare(CLONE_NEWNS) == 0 &&
                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  // An X server started here takes display 0 (the display's socket is the
  // namespace's) and compiles its keymap into /var/lib/xkb under that
  // number: every such server of every test on the machine would write the
  // same file, and one that reads another's half-written keymap ends at its
  // start. A folder of this namespace's own keeps them apart.
  struct stat keymaps {};
  if (in_private_mounts && stat("/var/lib/xkb", &keymaps) == 0 && S_ISDIR(keymaps.st_mode))
    mount("qel-xkb", "/var/lib/xkb", "tmpfs", 0, "mode=0755");
  return in_private_netns;
}

bool UseNameServer(const std::string& address) {
  if (!in_private_mounts) return false;
  char path[] = "/tmp/qel-resolv-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  // Long waits and many tries: a silent server keeps a lookup waiting.
  std::ofstream(path) << "nameserver " << address << "\noptions timeout:30 attempts:5\n";
  chmod(path, 0644);
  const bool mounted = mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  // The mount keeps the file itself.
  unlink(path);
  return mounted;
}

bool InPrivateNetns() { return in_private_netns; }

bool OpenTunDeviceToAllUsers() { return MountTunDevice(0666); }

bool RestrictTunDeviceToRoot() { return MountTunDevice(0600); }

int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Ip(const std::string& arguments) {
  std::vector<std::string> argv{access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "ip"};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) argv.push_back(word);
  return RunProgram(argv) == 0;
}

TunDevice::TunDevice(const std::string& name) : name_(name) {
  fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd_, TUNSETIFF, &request) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  std::ofstream("/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6") << "1";
}

TunDevice::~TunDevice() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace qel::testing
