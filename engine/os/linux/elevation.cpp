#include "engine/os/elevation.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace tarn::os {
namespace {

// The calling thread's sets; only raw system calls, so that the child
// between fork and exec may use them.
struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};

  bool Read() { return syscall(SYS_capget, &header, data) == 0; }
  bool Write() { return syscall(SYS_capset, &header, data) == 0; }
};

constexpr uint32_t kNetAdminBit = 1u << CAP_NET_ADMIN;  // in the first word

bool CanRaiseAmbient(const Capabilities& caps) {
  if ((caps.data[0].permitted & kNetAdminBit) == 0) return false;
  // Raising the inheritable copy needs the bounding set to hold it.
  if ((caps.data[0].inheritable & kNetAdminBit) == 0 && prctl(PR_CAPBSET_READ, CAP_NET_ADMIN, 0, 0, 0) != 1)
    return false;
  const int securebits = prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
  if (securebits < 0 || (securebits & SECBIT_NO_CAP_AMBIENT_RAISE) != 0) return false;
  // Older kernels have no ambient set.
  return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_ADMIN, 0, 0) >= 0;
}

constexpr char kTunDevice[] = "/dev/net/tun";

// The runtime makes its device through this node with the rights of this
// process: a node it may not open (root-only on some systems) means no
// device, however long the adapter wait.
bool CanOpenTunDevice() {
  const int fd = open(kTunDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool HoldsNetAdmin() {
  if (geteuid() == 0) return true;
  Capabilities caps;
  return caps.Read() && (caps.data[0].effective & kNetAdminBit) != 0 && CanRaiseAmbient(caps);
}

}  // namespace

bool IsElevated() { return HoldsNetAdmin() && CanOpenTunDevice(); }

bool PassNetAdminOnExec() {
  if (geteuid() == 0) return true;
  Capabilities caps;
  if (!caps.Read()) return false;
  if ((caps.data[0].effective & kNetAdminBit) == 0) return true;
  caps.data[0].inheritable |= kNetAdminBit;
  return caps.Write() && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) == 0;
}

}  // namespace tarn::os
