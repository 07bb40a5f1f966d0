#pragma once

namespace tarn::os {

// The process may change the machine's network set-up: effective uid 0, or
// CAP_NET_ADMIN in its effective capability set.
bool IsElevated();

}  // namespace tarn::os
