// A private network namespace for tests that touch links, routes and TUN
// devices. A test program linked with qel_netns_main enters a namespace of
// its own before any thread starts, so every thread it makes later (the
// engine's spawner, readers, monitors) and every child it starts lives
// there too. CTest runs each case as a process of its own, so each case gets
// a fresh namespace; it goes away with the process.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qel::testing {

// Moves the calling process into a new network namespace with its loopback
// up. Only while the process has one thread: namespaces are per thread.
bool EnterPrivateNetns();

// True when main() entered a private namespace (needs root).
bool InPrivateNetns();

// Makes `address` the only name server of this process and its children:
// a resolver configuration of its own is mounted over /etc/resolv.conf in
// the private mount namespace that main() entered beside the network one.
// False when there is no such namespace or the mount failed.
bool UseNameServer(const std::string& address);

// Lets every user of this process's private mount namespace open the TUN
// device (a node of its own, mode 0666, mounted over /dev/net/tun), as most
// systems do; the right to make a device stays CAP_NET_ADMIN.
bool OpenTunDeviceToAllUsers();

// The other way round: only root may open the TUN device, as on systems
// whose node is mode 0600; a user holding CAP_NET_ADMIN cannot.
bool RestrictTunDeviceToRoot();

// Runs a program with arguments, no shell; its exit code, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv);

// Runs /usr/sbin/ip (or ip from PATH) with space-separated arguments.
bool Ip(const std::string& arguments);

// A TUN device that exists while the object does (not persistent). IPv6 is
// off on it, so that it sends nothing of its own when it comes up.
class TunDevice {
 public:
  explicit TunDevice(const std::string& name);
  TunDevice(const TunDevice&) = delete;
  TunDevice& operator=(const TunDevice&) = delete;
  ~TunDevice();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
};

// Skips the test unless it runs inside the private namespace.
class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
  }
};

}  // namespace qel::testing
