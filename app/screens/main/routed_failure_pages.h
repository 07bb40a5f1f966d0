// The failure pages as the server-blocked and no-internet screens build
// them.
#pragma once

#include "app/screens/main/failure_pages.h"

namespace qel {

class ApiClient;
class Navigator;

class RoutedFailurePages : public FailurePages {
 public:
  // The blocked page opens its change-connection sheet on `navigator`;
  // that sheet is offered only with the product's server override.
  RoutedFailurePages(Navigator& navigator, ApiClient& api, bool showChangeConnection);

  RouteSpec blockedPage(ShellBlockedKind kind, std::function<void()> onRetry,
                        std::function<void()> onChangedConnection) override;
  RouteSpec noInternetPage(std::function<void()> onRetry) override;

 private:
  Navigator& navigator_;
  ApiClient& api_;
  const bool showChangeConnection_;
};

}  // namespace qel
