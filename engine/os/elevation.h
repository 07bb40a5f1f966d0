#pragma once

namespace tarn::os {

// The process may change the machine's network set-up and can hand that
// right on to the runtime: effective uid 0, or CAP_NET_ADMIN in its
// effective set that it can also raise into its ambient set; and it may
// open the TUN device node, through which the runtime makes its device (a
// runtime that cannot make the TUN device would fail only after its
// adapter wait).
bool IsElevated();

// For a forked child just before exec; async-signal-safe. A process that
// is not root raises its CAP_NET_ADMIN into its inheritable and ambient sets,
// so that the program it executes holds it too. True when that was done or
// nothing was to be done (root, or no CAP_NET_ADMIN to hand on).
bool PassNetAdminOnExec();

}  // namespace tarn::os
