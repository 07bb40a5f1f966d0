// The full pages the failure surfaces push: the server-blocked page and the
// no-internet page, made by their own screens' route builders.
#pragma once

#include <functional>

#include "app/shell/navigator/route.h"

namespace qel {

// The shell's kinds of blocked page; whitelistBlocked shows the page's
// whitelist mode, the other two its blocked mode.
enum class ShellBlockedKind { blocked, connectFailed, whitelistBlocked };

class FailurePages {
 public:
  virtual ~FailurePages() = default;
  virtual RouteSpec blockedPage(ShellBlockedKind kind, std::function<void()> onRetry,
                                std::function<void()> onChangedConnection) = 0;
  virtual RouteSpec noInternetPage(std::function<void()> onRetry) = 0;
};

}  // namespace qel
