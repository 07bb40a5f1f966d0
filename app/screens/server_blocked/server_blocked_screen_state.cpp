#include "app/screens/server_blocked/server_blocked_screen_state.h"

#include "app/screens/server_blocked/server_blocked_routes.h"
#include "app/services/platform/url_opener.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/shell_strings.h"

namespace qel {

ServerBlockedScreenState::ServerBlockedScreenState(Navigator& navigator, ApiClient& apiClient, Setup setup)
    : navigator_(&navigator), apiClient_(apiClient), setup_(std::move(setup)) {}

ServerBlockedScreenState::~ServerBlockedScreenState() = default;

QString ServerBlockedScreenState::title() const {
  return setup_.mode == ServerBlockedMode::whitelistBlocked ? ShellStrings::blockedWhitelistTitle()
                                                            : ShellStrings::blockedTitle();
}

QString ServerBlockedScreenState::text() const {
  return setup_.mode == ServerBlockedMode::whitelistBlocked ? ShellStrings::blockedWhitelistText()
                                                            : ShellStrings::blockedText();
}

void ServerBlockedScreenState::setRetryBusy(bool busy) {
  if (busy == retryBusy_) return;
  retryBusy_ = busy;
  Q_EMIT retryBusyChanged();
}

void ServerBlockedScreenState::_handleRetry() {
  if (retryBusy_) return;
  setRetryBusy(true);
  // The timer dies with the page, so it never touches a page that is gone.
  retryTimer_ = Scheduler::current().singleShot(kRetryGuard, [this] { setRetryBusy(false); });
  // Last: the caller may take the page away.
  if (setup_.onRetry) setup_.onRetry();
}

void ServerBlockedScreenState::openChangeConnection() {
  if (!setup_.showChangeConnection || !navigator_) return;
  // The sheet closes itself by its id, so a late or second apply never
  // pops this page or the one below it.
  auto sheet = std::make_shared<RouteId>(0);
  QPointer<ServerBlockedScreenState> self(this);
  QPointer<Navigator> navigator = navigator_;
  *sheet = navigator_->push(changeConnectionRoute(apiClient_, [self, navigator, sheet] {
    if (navigator) navigator->close(*sheet);
    if (self && self->setup_.onChangedConnection) self->setup_.onChangedConnection();
  }));
}

void ServerBlockedScreenState::openSupport() { UrlOpener().open(setup_.supportSite, UrlKind::web); }

}  // namespace qel
