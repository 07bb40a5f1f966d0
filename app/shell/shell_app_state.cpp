/*
 * Owns the root navigator and decides the first screen. Build pushes the home route alone, then
 * runs a numbered bootstrap that asks the auth provider whether someone is logged in. Only the
 * newest bootstrap acts: it sets waiting and homeRoute, emits homeChanged and, while the home is
 * still on top, replaces it with the chosen route. A logged-in bootstrap also starts a one-time
 * prime that reads the tokens and saves them again.
 */
#include "app/shell/shell_app_state.h"

#include <QPointer>

#include <exception>

#include "app/services/api/api_client.h"
#include "app/services/async/spawn.h"
#include "app/services/console/console_line.h"
#include "app/services/errors/error_reporter.h"
#include "app/shell/product_qel.h"

namespace qel {

ShellAppState::ShellAppState(ProductQel& product, QObject* parent)
    : QObject(parent),
      product_(product),
      breadcrumbs_(ErrorReporter::instance()),
      navigator_(std::make_unique<Navigator>()) {
  // Registered before build's first push, so every stack change is recorded.
  navigator_->addObserver(&breadcrumbs_);
}

ShellAppState::~ShellAppState() = default;

void ShellAppState::build() {
  homeId_ = navigator_->pushRemovingAll(navigator_->table().build(QString::fromLatin1(RouteTable::kHome)));
  // Incrementing builds_ makes any earlier bootstrap still awaiting stale; it returns without
  // touching the state.
  spawn(runBootstrap(++builds_), "root view bootstrap");
}

QString ShellAppState::homeRouteFor(const std::optional<BootstrapState>& result) {
  // A missing result counts as logged out, so it yields "/login".
  const BootstrapState state = result.value_or(BootstrapState{});
  if (state.loggedIn && state.needsNotificationsPermission)
    return QStringLiteral("/notifications-permission");
  if (state.loggedIn) return QStringLiteral("/main");
  return QStringLiteral("/login");
}

ApiClient& ShellAppState::apiClient() {
  QelAuthProvider& auth = product_.authProvider();
  if (!apiClient_) apiClient_ = std::make_unique<ApiClient>(auth, auth.backendSettings());
  return *apiClient_;
}

QCoro::Task<void> ShellAppState::runBootstrap(int build) {
  QPointer<ShellAppState> self(this);
  // homeChanged fires here only when waiting was false, which is on a rebuild; the first run
  // starts with waiting already true.
  if (!waiting_) {
    waiting_ = true;
    Q_EMIT homeChanged();
  }
  std::optional<BootstrapState> result;
  try {
    result = co_await bootstrap();
  } catch (const std::exception&) {
    // The stored tokens could not be read: the home shows the sign-in flow.
  }
  // self catches a destroyed state, and builds_ catches a newer build.
  if (!self || build != builds_) co_return;
  waiting_ = false;
  homeRoute_ = homeRouteFor(result);
  showHomeResult();
  Q_EMIT homeChanged();
}

void ShellAppState::showHomeResult() {
  const Route* top = navigator_->top();
  if (top == nullptr || top->id() != homeId_) return;
  navigator_->replace(navigator_->table().build(homeRoute_));
}

QCoro::Task<BootstrapState> ShellAppState::bootstrap() {
  QPointer<ShellAppState> self(this);
  const bool loggedIn = co_await product_.authProvider().isLoggedIn();
  if (!loggedIn) co_return BootstrapState{false, false};
  if (self) spawn(primeNativeTokensOnce(), "native token prime");
  co_return BootstrapState{true, false};
}

QCoro::Task<void> ShellAppState::primeNativeTokensOnce() {
  // The flag is set before the first await, so a second call made while the first one waits
  // returns at once.
  if (nativeTokensPrimed_) co_return;
  nativeTokensPrimed_ = true;
  QPointer<ShellAppState> self(this);
  try {
    QelAuthProvider& auth = product_.authProvider();
    const std::optional<std::string> access = co_await auth.getAccessToken();
    // Checked after every await, since the state may be destroyed meanwhile.
    if (!self || !access || access->empty()) co_return;
    const std::optional<std::string> refresh = co_await self->product_.authProvider().getRefreshToken();
    if (!self) co_return;
    co_await self->product_.authProvider().saveTokens(*access, refresh.value_or(""));
  } catch (const std::exception& error) {
    consoleLine(std::string("[BOOTSTRAP] native token prime failed: ") + error.what());
  }
}

}  // namespace qel
