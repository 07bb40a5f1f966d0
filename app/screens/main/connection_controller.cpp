/*
 * Drives the tunnel's connect, disconnect, server switch and teardown as coroutines that each hold
 * a shared pointer to the controller while they run. The callbacks handed to the engine, the
 * subscription and the tunnel monitor hold only weak pointers, and reach the controller through
 * the static *Through helpers. A connect or disconnect takes a numbered run from the
 * TunnelSession, starts a settle watchdog that re-reads the engine's state, and ends that run when
 * it is over. The session's stop count, read at the start, serves as an epoch: any later stop
 * makes the operation end quietly through the Overtaken marker. Pushed status events and queried
 * states both go through publish, which feeds the session and emits statusChanged; failures are
 * sorted into a forced sign-out, a blocked-server screen or an error sheet.
 */
#include "app/screens/main/connection_controller.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "app/core/v2ray/vantle_v2ray.h"
#include "app/core/v2ray/vpn_core.h"
#include "app/screens/main/failure_surfaces.h"
#include "app/screens/main/server_switch_loop.h"
#include "app/screens/main/subscription_state.h"
#include "app/screens/main/tunnel_checks.h"
#include "app/services/analytics/analytics_service.h"
#include "app/services/api/api_client.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/async/spawn.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/errors/stack_trace.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/stats/stats_service.h"
#include "uiengine/app_channels.h"

namespace qel {
namespace {

// A connect or switch that resumes after a disconnect or teardown began:
// it ends quietly, the disconnect has the last word.
struct Overtaken {};

// Turns a captured exception into text by rethrowing it: a std::exception gives its what(),
// anything else the fixed fallback, so a non-standard throw still logs a line.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// True only for an engaged optional holding at least one character; an empty string counts the
// same as a missing one.
bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// The monitor's and the subscription's callbacks reach the controller only
// while it lives. Named coroutines, not lambdas: GCC 12 mishandles the
// lifetime of lambda coroutines started inside another coroutine.
QCoro::Task<std::vector<NodeEntry>> ConnectionController::refetchThrough(
    std::weak_ptr<ConnectionController> weak, std::string subscriptionId) {
  // The weak pointer is locked only for this call; once the controller is gone, the monitor's
  // refetch gets an exception instead of a node list.
  auto owner = weak.lock();
  if (!owner) throw std::runtime_error("the connection controller is gone");
  // The task is stored in a local and then awaited, while owner stays in this frame, so the
  // controller lives until the fetch returns.
  auto fetching = owner->_fetchWindowsBackups(std::move(subscriptionId));
  co_return co_await std::move(fetching);
}

QCoro::Task<bool> ConnectionController::switchThrough(std::weak_ptr<ConnectionController> weak,
                                                      std::string config) {
  auto owner = weak.lock();
  // A controller that is gone reports the switch as not done.
  if (!owner) co_return false;
  auto switching = owner->_winSwitchServer(std::move(config));
  co_return co_await std::move(switching);
}

QCoro::Task<void> ConnectionController::teardownThrough(std::weak_ptr<ConnectionController> weak,
                                                        std::string reason) {
  auto owner = weak.lock();
  if (!owner) co_return;
  auto tearing = owner->_onWindowsTunnelTeardown(std::move(reason));
  co_await std::move(tearing);
}

// Called when the subscription reports an auth rejection; it does nothing once the controller is
// gone.
QCoro::Task<void> ConnectionController::signOutThrough(std::weak_ptr<ConnectionController> weak) {
  auto owner = weak.lock();
  if (!owner) co_return;
  co_await owner->_forcedSignOut();
}

// The constructor is private and wire needs weak_from_this, which only works once a shared_ptr
// owns the object, so construction and wiring both go through here.
std::shared_ptr<ConnectionController> ConnectionController::create(ConnectionSetup setup) {
  std::shared_ptr<ConnectionController> controller(new ConnectionController(std::move(setup)));
  controller->wire();
  return controller;
}

// Members are built in their declaration order; checks_ needs loop_'s owner and session_ uses
// analytics_ and *checks_, all declared before them, which is why those two come last. v2ray_ is
// built later, in wire.
ConnectionController::ConnectionController(ConnectionSetup setup)
    : api_(setup.api),
      auth_(setup.auth),
      monitorTargets_(setup.monitorTargets),
      vpnCore_(std::make_unique<VpnCore>(
          uie::AppMethodChannel(setup.messenger, VpnCore::kHostChannel))),
      analytics_(std::make_shared<AnalyticsService>(setup.api)),
      subscription_(std::make_unique<SubscriptionState>(setup.api)),
      loop_(std::make_unique<ServerSwitchLoop>(*this)),
      checks_(std::make_unique<TunnelChecks>(
          *this, TunnelChecks::Setup{setup.monitorTargets.inside, std::move(setup.probeTargets),
                                     setup.probeTimeout})),
      // The session is the controller's own part: its callbacks never
      // outlive it.
      session_(std::make_unique<TunnelSession>(TunnelSession::Setup{
          analytics_, *checks_, [this] { return surfaces_.lock(); },
          [this] { return selectionLabel(); },
          [this](const TunnelSession::State& before) { sessionChanged(before); }})) {}

ConnectionController::~ConnectionController() = default;

// Hooks that need a weak pointer to this: the engine's status callback, which becomes a no-op once
// the controller is gone; the subscription's auth rejection, turned into a forced sign-out; and
// the switch loop's running flag, forwarded as busyChanged.
void ConnectionController::wire() {
  std::weak_ptr<ConnectionController> weak = weak_from_this();
  v2ray_ = std::make_unique<V2ray>([weak](const V2RayStatus& status) {
    if (auto self = weak.lock()) self->onEngineStatus(status);
  });
  subscription_->onAuthRejected = [weak]() { return signOutThrough(weak); };
  QObject::connect(loop_.get(), &ServerSwitchLoop::loopRunningChanged, this,
                   &ConnectionController::busyChanged);
}

void ConnectionController::attach(std::weak_ptr<FailureSurfaces> surfaces) {
  surfaces_ = std::move(surfaces);
}

bool ConnectionController::mounted() const { return !surfaces_.expired(); }

// Example: connected, with a connect time, and a monitor that has passed one check gives true;
// after the second passed check it gives false. Without a monitor the count is 0, so a connected
// tunnel with a connect time counts as verifying.
bool ConnectionController::verifying() const {
  const auto& monitor = session_->monitor();
  const int passed = monitor ? monitor->verifyCount() : 0;
  return connected() && connectedAt().has_value() && passed <= 1;
}

// busyChanged covers three of these through sessionChanged and the fourth through the loop's
// loopRunningChanged signal.
bool ConnectionController::busy() const {
  return connecting() || disconnecting() || loop_->loopRunning() || replacing();
}

void ConnectionController::debugLog(const std::string& tag, const std::string& text,
                                    std::optional<std::string> detail) const {
  DebugLogService::instance().log(tag, text, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::move(detail));
}

// The label of the current selection, used as debug log detail and as the node id until the real
// one is known.
std::string ConnectionController::selectionLabel() const { return loop_->selection()->label; }

// Keeps the controller alive across both awaits; an initialization failure is only logged, and the
// state is then not read.
QCoro::Task<void> ConnectionController::initializeTunnel() {
  auto self = shared_from_this();
  try {
    co_await v2ray_->initialize();
    co_await _syncNativeConnectionState();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] V2Ray initialization failed: ") + error.what());
  }
}

// Tap guards ----------------------------------------------------------------

bool ConnectionController::_toggleOnCooldown() {
  // A tap within kToggleCooldown (1500 ms) of the last accepted tap is refused without moving
  // lastToggleAt_. With taps at 0, 1000 and 1600 ms, the second is refused and the third accepted,
  // since 1600 is measured from 0.
  const TimePoint at = now();
  if (lastToggleAt_ && at - *lastToggleAt_ < kToggleCooldown) return true;
  lastToggleAt_ = at;
  cooldownTimer_.reset();
  toggleCooldown_ = true;
  Q_EMIT toggleCooldownChanged();
  std::weak_ptr<ConnectionController> weak = weak_from_this();
  // The timer only clears the flag the UI shows; whether the next tap is accepted is decided by
  // lastToggleAt_ alone.
  cooldownTimer_ = Scheduler::current().singleShot(kToggleCooldown, [weak] {
    if (auto self = weak.lock()) {
      self->toggleCooldown_ = false;
      Q_EMIT self->toggleCooldownChanged();
    }
  });
  return false;
}

// A switch, the user's or the monitor's, owns the tunnel until it ends;
// only a disconnect overrides the monitor's: the user may always leave.
void ConnectionController::_onConnectTapped() {
  // A connect is refused while a switch runs or the monitor replaces the node. The cooldown check
  // comes last, so a tap refused for those reasons does not start a cooldown.
  if (loop_->loopRunning() || replacing() || _toggleOnCooldown()) return;
  spawn(_connect(), "MAIN connect");
}

void ConnectionController::_onDisconnectTapped() {
  // Unlike a connect, a disconnect is allowed while the monitor replaces the node; only the switch
  // loop blocks it.
  if (loop_->loopRunning() || _toggleOnCooldown()) return;
  spawn(_disconnect(), "MAIN disconnect");
}

// The session's state -----------------------------------------------------

void ConnectionController::sessionChanged(const TunnelSession::State& before) {
  using Run = TunnelSession::Run;
  // Each flag is compared before and after the change, so a signal goes out only when that
  // property actually flipped; busyChanged follows any of the three.
  const TunnelSession::State& now = session_->state();
  const bool runs = (before.run == Run::connecting) != (now.run == Run::connecting);
  const bool stops = (before.run == Run::disconnecting) != (now.run == Run::disconnecting);
  const bool replaces = TunnelSession::replacing(before.tunnel) != session_->replacing();
  if (runs) Q_EMIT connectingChanged();
  if (stops) Q_EMIT disconnectingChanged();
  if (replaces) Q_EMIT replacingChanged();
  if (runs || stops || replaces) Q_EMIT busyChanged();
}

// While a run lasts, the engine's state is queried every kSettleTick (600 ms) and published when
// it changed; settleOwner_ records which run owns the watchdog.
void ConnectionController::_startSettleWatchdog(uint64_t run) {
  settleOwner_ = run;
  std::weak_ptr<ConnectionController> weak = weak_from_this();
  settleWatchdog_ = Scheduler::current().periodic(kSettleTick, [weak] {
    if (auto self = weak.lock()) spawn(self->_syncNativeConnectionState(), "MAIN settle sync");
  });
}

// Only the run that started the watchdog may stop it: if a disconnect starts its own watchdog
// while a connect runs, the connect's end leaves the disconnect's watchdog running.
void ConnectionController::_stopSettleWatchdog(uint64_t run) {
  if (settleOwner_ != run) return;
  settleWatchdog_.reset();
  settleOwner_ = 0;
}

// Connect -------------------------------------------------------------------

QCoro::Task<void> ConnectionController::_connect() {
  // beginConnect returns no run when the session refuses a new connect, and the tap then does
  // nothing.
  const std::optional<uint64_t> began = session_->beginConnect();
  if (!began) co_return;
  auto self = shared_from_this();
  const uint64_t run = *began;
  // The stop count at this moment is the epoch. overtaken(epoch) is checked after each await, so a
  // disconnect or teardown that began meanwhile makes this connect end quietly.
  const uint64_t epoch = session_->stopCount();
  // Read at the start, so the error sheet matches the selection the connect was made with.
  const bool automatic = loop_->selection()->isAuto;
  _startSettleWatchdog(run);
  std::exception_ptr failure;
  try {
    auto asking = subscriptionIdForConnect();
    const std::string subscriptionId = co_await std::move(asking);
    if (session_->overtaken(epoch)) throw Overtaken{};
    if (!co_await v2ray_->requestPermission()) throw std::runtime_error("VPN permission denied");
    if (session_->overtaken(epoch)) throw Overtaken{};
    session_->setNodeId(selectionLabel());
    (void)api_.buildNativeSupervisorContext();
    auto connecting = _connectViaSornOnWindows(subscriptionId, epoch, run);
    const auto started = co_await std::move(connecting);
    // The pair holds the node id and the session id; an empty part leaves the earlier value in
    // place.
    if (started && !started->first.empty()) session_->setNodeId(started->first);
    if (started && !started->second.empty()) analytics_->sessionId = started->second;
    debugLog("WIN_CONNECT", "syncing native state");
    co_await _syncNativeConnectionState();
    debugLog("WIN_CONNECT", "_connect done");
  } catch (const Overtaken&) {
  } catch (...) {
    // Any other failure is kept and handled after the try, since co_await is not allowed inside a
    // catch handler.
    failure = std::current_exception();
  }
  // An exception from the failure handling is held until the watchdog is stopped and the run
  // ended, then rethrown, so a failing handler never leaves the session in connecting.
  std::exception_ptr passedOn;
  if (failure) {
    try {
      auto handling = handleConnectFailure(failure, epoch, automatic);
      co_await std::move(handling);
    } catch (...) {
      passedOn = std::current_exception();
    }
  }
  _stopSettleWatchdog(run);
  session_->endRun(run);
  if (passedOn) std::rethrow_exception(passedOn);
}

QCoro::Task<std::string> ConnectionController::subscriptionIdForConnect() {
  // A cached subscription id is used as it is; otherwise the reply is searched in turn at
  // result.subscription.id, result.subscription_id and a top-level subscription_id.
  std::optional<std::string> id = subscription_->subscriptionId();
  if (!id) {
    const Json reply = co_await api_.getSubscription();
    const Json result = reply.is_object() ? reply.value("result", Json()) : Json();
    const Json subscription = result.is_object() ? result.value("subscription", Json()) : Json();
    id = textAt(subscription, "id");
    if (!id) id = textAt(result, "subscription_id");
    if (!id) id = textAt(reply, "subscription_id");
  }
  // A missing or empty id fails the connect, and handleConnectFailure then reports it.
  if (!nonEmpty(id)) throw std::runtime_error("No active subscription");
  co_return *id;
}

QCoro::Task<std::optional<std::pair<std::string, std::string>>>
ConnectionController::_connectViaSornOnWindows(std::string subscriptionId, uint64_t epoch,
                                               uint64_t run) {
  auto self = shared_from_this();
  const std::string label = selectionLabel();
  session_->tunnelStarting();
  debugLog("WIN_CONNECT", "start", label);
  auto fetching = _fetchWindowsBackups(subscriptionId);
  const std::vector<NodeEntry> nodes = co_await std::move(fetching);
  // The first node is the one started; the whole list goes to the monitor below.
  const NodeEntry first = nodes.front();
  debugLog("WIN_CONNECT", "backups host=" + first.host, label);
  if (session_->overtaken(epoch)) throw Overtaken{};
  // Waits until the adapter left by an earlier stop is gone before starting again.
  co_await _winSettleAfterStop();
  debugLog("WIN_CONNECT", "settled", label);
  // Another start (a connect the switch loop gave up on) may have brought
  // the tunnel up while this one waited, its "CONNECTED" ending this
  // connect's run: a second start would only be refused, and its sheet
  // would report a failure over a tunnel that runs.
  if (session_->overtaken(epoch) || (session_->connectingRun() != run && connected()))
    throw Overtaken{};
  auto starting = v2ray_->startV2Ray(first.config, kConnectedNotification);
  co_await std::move(starting);
  debugLog("WIN_CONNECT", "startV2Ray returned", label);
  // The disconnect that began meanwhile stops this engine run itself.
  if (session_->overtaken(epoch)) throw Overtaken{};

  // A client-made id serves as the session id until the server's id arrives in
  // _registerWindowsSession.
  const std::string sessionId = _clientUuidV4();
  analytics_->sessionId = sessionId;
  std::weak_ptr<ConnectionController> weak = weak_from_this();
  // The monitor's callbacks capture only the weak pointer, so a monitor that outlives the
  // controller cannot keep it alive.
  auto refetch = [weak, subscriptionId]() { return refetchThrough(weak, subscriptionId); };
  auto switchServer = [weak](std::string config) { return switchThrough(weak, std::move(config)); };
  auto teardown = [weak](std::string reason) { return teardownThrough(weak, std::move(reason)); };
  session_->watch(WindowsTunnelMonitor::create(analytics_, nodes, std::move(refetch),
                                               std::move(switchServer), std::move(teardown),
                                               sessionId, monitorTargets_),
                  first.nodeId);
  // Registration runs on its own; the connect returns without waiting for the server.
  spawn(_registerWindowsSession(subscriptionId, first.nodeId, sessionId), "MAIN session create");
  debugLog("WIN_CONNECT", "return", label);
  co_return std::make_pair(first.nodeId, sessionId);
}

QCoro::Task<std::vector<NodeEntry>> ConnectionController::_fetchWindowsBackups(
    std::string subscriptionId) {
  auto self = shared_from_this();
  // An automatic selection asks for an automatic connection; a manual one passes the chosen city
  // and country code.
  const ServerSelectionRef selection = loop_->selection();
  Json reply;
  auto asking = selection->isAuto ? api_.getAutoConnection(subscriptionId)
                                  : api_.getManualConnection(subscriptionId, selection->city,
                                                             selection->countryCode);
  reply = co_await std::move(asking);
  co_return nodesFromConnectionReply(reply);
}

QCoro::Task<void> ConnectionController::_winSettleAfterStop() {
  // Nothing to wait for if the engine was never stopped during this controller's life.
  if (!lastNativeStopAt_) co_return;
  auto self = shared_from_this();
  Scheduler& scheduler = Scheduler::current();
  // Polls the adapter every 120 ms for up to 3000 ms, stopping as soon as it is absent, then
  // always waits another 200 ms: at most about 3.3 s plus the query time.
  const TimePoint deadline = scheduler.now() + Millis(3000);
  while (scheduler.now() < deadline) {
    const bool present = co_await VantleV2rayPlatform::instance().isAdapterPresent();
    if (!present) break;
    co_await scheduler.sleep(Millis(120));
  }
  co_await scheduler.sleep(Millis(200));
}

std::string ConnectionController::_clientUuidV4() {
  std::array<uint8_t, 16> bytes{};
  // Sixteen random bytes from the system generator.
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(QRandomGenerator::system()->bounded(256));
  // Sets the version nibble to 4 and the variant's top two bits to 10, as a random version 4 UUID
  // has.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex layout, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

QCoro::Task<void> ConnectionController::_registerWindowsSession(std::string subscriptionId,
                                                                std::string nodeId,
                                                                std::string clientSessionId) {
  auto self = shared_from_this();
  try {
    auto creating = api_.createConnectionSession(nodeId, subscriptionId);
    const auto serverId = co_await std::move(creating);
    // The server's id replaces the client UUID only if it is non-empty and no newer connect has
    // set a different session id meanwhile.
    if (nonEmpty(serverId) && analytics_->sessionId == clientSessionId)
      analytics_->sessionId = *serverId;
  } catch (const std::exception& error) {
    consoleLine(std::string("[WTM] session/create failed, keeping client UUID: ") + error.what());
  }
}

QCoro::Task<void> ConnectionController::handleConnectFailure(std::exception_ptr failure,
                                                             uint64_t epoch, bool automatic) {
  auto self = shared_from_this();
  bool signOut = false;
  bool networkKind = false;
  try {
    // The failure is rethrown to sort it by type: an AuthException, or a platform error with code
    // AUTH_REQUIRED, means sign out; a platform error whose details hold kind "network" marks a
    // network failure.
    std::rethrow_exception(failure);
  } catch (const AuthException& error) {
    consoleLine(std::string("[MAIN] AuthException: ") + error.what());
    signOut = true;
  } catch (const uie::PlatformException& error) {
    consoleLine("[MAIN] Native connect failed: " + error.code + " " + error.message);
    signOut = error.code == "AUTH_REQUIRED";
    if (const uie::EncodableValue* kind = error.details.Find("kind")) {
      const auto* text = kind->get_if<std::string>();
      networkKind = text != nullptr && *text == "network";
    }
  } catch (...) {
    consoleLine("[MAIN] Native connect failed: " + errorText(failure));
    consoleLine("[MAIN] Stack: " + StackTrace::current().toString());
  }
  // A sign-out replaces the screen with login, so no error sheet follows.
  if (signOut) {
    co_await _forcedSignOut();
    co_return;
  }
  // A failed start sends no status: read the engine's state before any
  // sheet, or "CONNECTING" would stay on screen.
  co_await _syncNativeConnectionState();
  // A disconnect or teardown that began during the failure suppresses any sheet.
  if (session_->overtaken(epoch)) co_return;
  // A network failure on an automatic selection shows the blocked-server screen; every other case,
  // manual network failures included, shows the error sheet of its mode.
  if (networkKind && automatic) {
    if (auto surfaces = surfaces_.lock()) surfaces->showServerBlockedScreen();
    co_return;
  }
  showConnectFailure(automatic);
}

void ConnectionController::showConnectFailure(bool automatic) {
  // With no view attached, the failure is not shown.
  auto surfaces = surfaces_.lock();
  if (!surfaces) return;
  if (automatic)
    surfaces->showConnectionError();
  else
    surfaces->showManualModeError();
}

QCoro::Task<void> ConnectionController::_forcedSignOut() {
  auto self = shared_from_this();
  subscription_->signedOut();
  // As at a logout: the cached profile belongs to the user signed out, and
  // a copy still fresh would stand for the next user to sign in.
  ProfileCacheService::instance().invalidate();
  co_await auth_.clearTokens();
  if (auto surfaces = surfaces_.lock()) surfaces->replaceWithLogin();
  // The sign-in screen is already up; the tunnel a signed-out user no
  // longer owns goes down behind it.
  spawn(stopAfterSignOut(), "MAIN sign-out stop");
}

QCoro::Task<void> ConnectionController::stopAfterSignOut() {
  auto self = shared_from_this();
  // The disconnect is recorded in the statistics before the tunnel stops.
  StatsService::instance().recordDisconnect();
  co_await _disconnect();
}

// Disconnect and teardown ------------------------------------------------

QCoro::Task<void> ConnectionController::_disconnect() {
  // A refused disconnect does nothing; otherwise its run and watchdog are handled as a connect's
  // are.
  const std::optional<uint64_t> began = session_->beginDisconnect();
  if (!began) co_return;
  auto self = shared_from_this();
  const uint64_t run = *began;
  _startSettleWatchdog(run);
  try {
    co_await v2ray_->stopV2Ray();
    // The stop time makes the next start wait in _winSettleAfterStop.
    lastNativeStopAt_ = now();
    co_await _syncNativeConnectionState();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Native disconnect failed: ") + error.what());
  }
  // Stop failures are only logged; the run still ends, so the session does not stay in
  // disconnecting.
  _stopSettleWatchdog(run);
  session_->endRun(run);
}

QCoro::Task<void> ConnectionController::_onWindowsTunnelTeardown(std::string reason) {
  auto self = shared_from_this();
  consoleLine("[MAIN] Windows tunnel teardown (reason=" + reason + ")");
  // A teardown takes no run from the session and so starts no settle watchdog.
  session_->beginTeardown(reason);
  try {
    co_await v2ray_->stopV2Ray();
    lastNativeStopAt_ = now();
    co_await _syncNativeConnectionState();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] teardown stop failed: ") + error.what());
  }
  // Both give-ups leave the user unprotected: the sheet says so, also to a
  // window that waits in the tray.
  if (reason == "reconnect_rate_limited" || reason == WindowsTunnelMonitor::kNoReachableServer) {
    if (auto surfaces = surfaces_.lock()) surfaces->showConnectionError();
  }
}

QCoro::Task<void> ConnectionController::reportSessionEndBeforeSignOut() {
  // Nothing to report when the tunnel is down or the session is already closed.
  if (!connected() || session_->closed()) co_return;
  auto self = shared_from_this();
  // close returns an optional task, awaited only when present; the statistics session is ended
  // after it.
  if (auto reporting = session_->close()) co_await std::move(*reporting);
  co_await session_->endSession();
}

QCoro::Task<void> ConnectionController::removeProfile() {
  auto self = shared_from_this();
  co_await v2ray_->removeProfile();
}

void ConnectionController::cancelTimers() {
  settleWatchdog_.reset();
  settleOwner_ = 0;
  checks_->_stopPingTimer();
  cooldownTimer_.reset();
  subscription_->stop();
}

QCoro::Task<bool> ConnectionController::_winSwitchServer(std::string config) {
  auto self = shared_from_this();
  // The epoch taken before the stop lets a disconnect or teardown during the switch end it as
  // Overtaken.
  const uint64_t epoch = session_->stopCount();
  session_->beginReplacing();
  try {
    co_await v2ray_->stopV2Ray();
    session_->oldNodeStopped();
    lastNativeStopAt_ = now();
    co_await _winSettleAfterStop();
    if (session_->overtaken(epoch)) throw Overtaken{};
    auto starting = v2ray_->startV2Ray(std::move(config), kConnectedNotification);
    co_await std::move(starting);
    // The disconnect that began meanwhile stops this engine run itself.
    if (session_->overtaken(epoch)) throw Overtaken{};
    // Reached only when the new engine run started with no stop in between; an Overtaken switch
    // calls neither this nor switchFailed.
    session_->replacementStarted();
    co_return true;
  } catch (const Overtaken&) {
    // The disconnect or teardown that overtook it ended the replacement.
    co_return false;
  } catch (const std::exception& error) {
    // Any other failure is logged, marked in the session as a failed switch and reported as false.
    consoleLine(std::string("[MAIN] Windows server switch failed: ") + error.what());
  }
  session_->switchFailed();
  co_return false;
}

QCoro::Task<void> ConnectionController::_reconnectForConfigOverride() {
  auto self = shared_from_this();
  try {
    // Each half has its own try, so a failing disconnect still lets the connect run; errors are
    // logged, not passed on.
    co_await _disconnect();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] override reconnect: disconnect failed: ") + error.what());
  }
  try {
    co_await _connect();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] override reconnect: connect failed: ") + error.what());
  }
}

// State ---------------------------------------------------------------------

std::string ConnectionController::_normalizeNativeState(const std::string& state) {
  // Trims whitespace, uppercases, then maps: " connecting" and "reasserting" give CONNECTING,
  // "Connected" gives CONNECTED, and any unknown text such as "INVALID" gives DISCONNECTED.
  std::string text = state;
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (text == "CONNECTED" || text == "DISCONNECTING") return text;
  if (text == "CONNECTING" || text == "REASSERTING") return "CONNECTING";
  return "DISCONNECTED";
}

QCoro::Task<void> ConnectionController::_syncNativeConnectionState() {
  auto self = shared_from_this();
  try {
    auto asking = v2ray_->getConnectionState();
    const std::string answer = co_await std::move(asking);
    const std::string state = _normalizeNativeState(answer);
    // The first answer is always published, so that the first status (and
    // its probe run) comes at start and not with the first connect.
    if (state == status_.state && session_->state().tunnel != TunnelSession::Tunnel::unseen)
      co_return;
    // A fresh status has empty traffic numbers for every state but CONNECTED, which keeps the last
    // status's numbers under the new state.
    V2RayStatus next;
    if (state == "CONNECTED") next = status_;
    next.state = state;
    publish(next);
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Failed to sync native tunnel state: ") + error.what());
  }
}

void ConnectionController::onEngineStatus(const V2RayStatus& status) {
  // The status goes to the core, is then published, and its traffic counters reach the monitor if
  // one watches.
  vpnCore_->ingestStatus(status);
  publish(status);
  if (const auto& monitor = session_->monitor()) monitor->onTraffic(status.download, status.upload);
}

void ConnectionController::publish(V2RayStatus status) {
  // Every status is emitted, even one with an unchanged state; only the debug log line is limited
  // to changes.
  status_ = std::move(status);
  Q_EMIT statusChanged();
  _onStatusChanged();
}

void ConnectionController::_onStatusChanged() {
  if (status_.state != lastStatusState_) {
    // The first line reads "initial -> STATE".
    debugLog("STATUS", lastStatusState_.value_or("initial") + " -> " + status_.state);
    lastStatusState_ = status_.state;
  }
  session_->onStatus(status_.state, status_.download, status_.upload);
}

}  // namespace qel
