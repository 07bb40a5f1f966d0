/*
 * Runs the main screen's lifetime around a ConnectionController. build creates the controller and
 * the screen, wires the screen's taps through QPointer guards and parents the screen to the
 * route's model. initState then hooks up the tray, the window, the failure surfaces, the
 * subscription sheets and the process-wide profile, regions and push services. The window and tray
 * listeners lead to close handling, the quit path and the visibility that feeds the model.
 * mounted_ turns false only at logout; after that no close dialog, update prompt or profile update
 * follows. The destructor undoes initState's attachments.
 */
#include "app/screens/main/main_screen_controller.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "app/screens/availability/availability_check_screen_state.h"
#include "app/screens/main/main_route.h"
#include "app/screens/main/main_screen_model.h"
#include "app/screens/main/main_surfaces.h"
#include "app/screens/main/navigator_subscription_sheets.h"
#include "app/screens/main/subscription_state.h"
#include "app/screens/main/windows_update_sheets.h"
#include "app/services/analytics/analytics_service.h"
#include "app/services/api/api_client.h"
#include "app/services/api/app_info.h"
#include "app/services/api/time_limit.h"
#include "app/services/async/spawn.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/errors/error_reporter.h"
#include "app/services/platform/app_lifecycle.h"
#include "app/services/platform/url_opener.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/profile/push_service.h"
#include "app/services/profile/regions_service.h"
#include "app/services/storage/preferences.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/navigator/route_table.h"
#include "app/widgets/close_dialog/close_dialog_model.h"
#include "app/widgets/server_selector/server_selector_route.h"
#include "app/widgets/update_prompt/update_prompt_model.h"

namespace qel {
namespace {

// Named coroutines, not lambdas: GCC 12 mishandles the lifetime of lambda
// coroutines started inside another coroutine.
QCoro::Task<void> disconnectBeforeInstaller(std::weak_ptr<ConnectionController> weak) {
  // Once the controller is gone there is nothing to tear down, and a tunnel that was never
  // connected is left as it is.
  auto controller = weak.lock();
  if (!controller || !controller->wasConnected()) co_return;
  co_await controller->_disconnect();
}

// The time limit needs a value to hand back.
QCoro::Task<bool> reportSessionEnd(std::shared_ptr<ConnectionController> controller) {
  co_await controller->reportSessionEndBeforeSignOut();
  co_return true;
}

// Logout's last steps, after the sign-in screen is shown: they hold what
// they need, since the screen is gone by now.
QCoro::Task<void> finishLogout(std::shared_ptr<ConnectionController> controller, ApiClient* api,
                               std::string token) {
  // Each step is caught on its own, so a failed disconnect still lets the profile removal and the
  // backend logout run.
  try {
    co_await controller->_disconnect();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Logout disconnect error: ") + error.what());
  }
  try {
    co_await controller->removeProfile();
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Failed to remove VPN profile: ") + error.what());
  }
  // The token was read before the tokens were cleared, so this call still carries the signed-in
  // session's token.
  co_await api->logoutWithToken(std::move(token));
}

// Only https links leave the program.
void openUpdateLink(const std::optional<std::string>& link) {
  // An absent or empty link opens nothing.
  if (link && !link->empty()) UrlOpener().open(QString::fromStdString(*link), UrlKind::web);
}

}  // namespace

std::unique_ptr<MainScreenModel> MainScreenController::build(MainScreenSetup setup) {
  // The controller comes first, so the screen and the model built below share the same one.
  auto controller = ConnectionController::create(setup.connection);
  // A raw new: the setParent call below hands the screen to the model, and no smart pointer owns
  // it.
  auto* screen = new MainScreenController(std::move(setup), controller);
  QPointer<MainScreenController> guard(screen);
  MainScreenActions actions;
  actions.openServerSelector = [guard] {
    if (guard) spawn(guard->_openServerSelector(), "MAIN server selector");
  };
  actions.openAvailabilityScreen = [guard] {
    if (guard) guard->_openAvailabilityScreen();
  };
  // Without an opener in the setup the action stays empty.
  if (screen->setup_.openMenu) {
    actions.openMenu = [guard] {
      if (guard) guard->setup_.openMenu(*guard);
    };
  }
  auto model = mainScreenModel(controller, std::move(actions));
  // Parenting makes the model delete the screen, so the route's life bounds it; initState comes
  // after because it keeps the model to forward window visibility to.
  screen->setParent(model.get());
  screen->initState(*model);
  return model;
}

QString MainScreenController::defaultTrayIconPath() {
  return QCoreApplication::applicationDirPath() +
         QStringLiteral("/data/vantle_assets/assets/tray_icon.ico");
}

std::vector<TrayMenuItem> MainScreenController::trayMenu() {
  return {{QStringLiteral("show"), QStringLiteral("Открыть")},
          {QStringLiteral("disconnect"), QStringLiteral("Отключить VPN")},
          {QString(), QString()},
          {QStringLiteral("quit"), QStringLiteral("Выход")}};
}

MainScreenController::MainScreenController(MainScreenSetup setup,
                                           std::shared_ptr<ConnectionController> controller)
    : setup_(std::move(setup)), controller_(std::move(controller)) {
  // An empty path in the setup falls back to the icon in the program's folder.
  if (setup_.trayIconPath.isEmpty()) setup_.trayIconPath = defaultTrayIconPath();
}

void MainScreenController::initState(MainScreenModel& model) {
  model_ = &model;
  QelAuthProvider& auth = setup_.connection.auth;
  ApiClient& api = setup_.connection.api;

  setup_.tray.addListener(this);
  setup_.window.addListener(this);
  // Close is intercepted, so onWindowClose can ask, hide, minimise or quit instead of the window
  // closing outright.
  setup_.window.setPreventClose(true);
  _initWindowsTray();
  // qobject_cast yields null when the application is not a GUI one, and then no lifecycle changes
  // are forwarded.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      didChangeAppLifecycleState(QString::fromLatin1(lifecycleStateName(state)));
    });
  }
  // Both are spawned, not awaited: initState returns before the tokens or the tunnel are ready.
  spawn(auth.syncTokensFromNative(), "MAIN token sync");
  spawn(controller_->initializeTunnel(), "MAIN tunnel initialization");

  // The surfaces are handed to the controller, which can outlive the screen, so their callbacks
  // reach it only through this guard.
  QPointer<MainScreenController> self(this);
  SurfaceSetup surfaces{setup_.navigator, api, setup_.pages, setup_.serverOverrideEnabled};
  surfaces.openServerSelector = [self] {
    if (self) spawn(self->_openServerSelector(), "MAIN server selector");
  };
  surfaces.retryAfterOverlay = [self] {
    if (self) self->_retryAfterConnectivityOverlay();
  };
  surfaces.openSupportSite = setup_.openSupportSite;
  surfaces_ = std::make_shared<MainSurfaces>(std::move(surfaces), controller_);
  // The controller reaches the failure surfaces only through this attachment; logout and the
  // destructor attach an empty one.
  controller_->attach(surfaces_);

  api.loadBaseUrl();
  // Guarded by QPointer, so the sheets' tariff callback does nothing once the subscription object
  // is gone.
  const QPointer<SubscriptionState> subscription(controller_->subscription());
  subscriptionSheets_ = std::make_shared<NavigatorSubscriptionSheets>(
      setup_.navigator, api, ProfileCacheService::instance(), [subscription] {
        if (subscription) subscription->_openTariffSelector();
      });
  subscription->attach(subscriptionSheets_);
  subscription->start();
  ProfileCacheService& profiles = ProfileCacheService::instance();
  // Connected before init, so any profileChanged that init emits already reaches
  // _onProfileChanged.
  connect(&profiles, &ProfileCacheService::profileChanged, this,
          &MainScreenController::_onProfileChanged);
  profiles.init(api);
  spawn(controller_->analytics().trackAppOpened(), "MAIN app opened");
  if (setup_.versionCheckEnabled) spawn(_checkAppVersion(), "MAIN version check");
  RegionsService::instance().init(api);
  PushService::instance().attachApiClient(api);
}

MainScreenController::~MainScreenController() {
  // The process-wide caches outlive the screen; the backend client it gave
  // them may not.
  const ApiClient& api = setup_.connection.api;
  // Paired with the init and attach calls at the end of initState.
  ProfileCacheService::instance().detachApiClient(api);
  RegionsService::instance().detachApiClient(api);
  PushService::instance().detachApiClient(api);
  // The listeners go first, then close prevention is lifted, so the window can close normally once
  // this screen is gone.
  setup_.tray.removeListener(this);
  setup_.window.removeListener(this);
  setup_.window.setPreventClose(false);
  setup_.tray.destroy();
  // The controller may outlive this object, so its timers stop and it is left with empty surfaces
  // and sheets.
  controller_->cancelTimers();
  controller_->attach({});
  controller_->subscription()->attach({});
}

// Window and tray --------------------------------------------------------

void MainScreenController::_initWindowsTray() {
  try {
    setup_.tray.init(setup_.trayIconPath, QString::fromLatin1(kTrayToolTip), trayMenu());
  } catch (const std::exception& error) {
    consoleLine(std::string("[TRAY] init failed: ") + error.what());
  }
}

void MainScreenController::setWindowVisible(bool visible) {
  windowVisible_ = visible;
  // _syncAnimations: the pulse runs only while the window is seen.
  if (model_) model_->setWindowVisible(visible);
}

void MainScreenController::onWindowFocus() { setWindowVisible(true); }
void MainScreenController::onWindowRestore() { setWindowVisible(true); }
void MainScreenController::onWindowBlur() { setWindowVisible(false); }
void MainScreenController::onWindowMinimize() { setWindowVisible(false); }

void MainScreenController::onWindowClose() { spawn(_handleWindowClose(), "MAIN window close"); }

// A logout, a shutdown or a termination request ends the program as the
// close dialog's "quit" does, whatever the window shows.
void MainScreenController::onWindowEndRequest() { spawn(_quitApp(), "MAIN end request"); }

// Unknown keys, including the separator's empty one, do nothing.
void MainScreenController::onTrayMenuItemClick(const QString& key) {
  if (key == QLatin1String("show"))
    _showWindow();
  else if (key == QLatin1String("disconnect"))
    spawn(controller_->_disconnect(), "MAIN tray disconnect");
  else if (key == QLatin1String("quit"))
    spawn(_quitApp(), "MAIN tray quit");
}

QCoro::Task<void> MainScreenController::_handleWindowClose() {
  // A held Alt+F4 repeats the request while the question stands; a second
  // dialog would outlive the answer to the first, and its barrier would take
  // the next taps on the restored window.
  if (askingClose_) co_return;
  QPointer<MainScreenController> self(this);
  const bool trayShown = setup_.tray.shown();
  std::optional<std::string> stored = Preferences::instance().getString(kCloseActionKey);
  // Without a tray a remembered "tray" would only ever minimise, and the
  // window would have no way left to quit: the question comes back.
  if (stored && !trayShown && *stored != kCloseActionQuit) stored.reset();
  QString action = stored ? QString::fromStdString(*stored) : QString();
  // The question is asked only on a mounted screen; after logout an unremembered choice leaves an
  // empty action, which falls through to hiding or minimising.
  if (!stored && mounted_) {
    askingClose_ = true;
    action = co_await _askCloseAction(trayShown);
    // If the screen died while the dialog stood, nothing more runs, including the flag's reset.
    if (!self) co_return;
    askingClose_ = false;
  }
  if (action == QLatin1String(kCloseActionQuit)) {
    co_await _quitApp();
    co_return;
  }
  // Without a tray icon a hidden window could never come back: it is
  // minimised instead.
  if (setup_.tray.shown())
    setup_.window.hide();
  else
    setup_.window.minimize();
  setWindowVisible(false);
}

QCoro::Task<QString> MainScreenController::_askCloseAction(bool trayShown) {
  const QVariant result = co_await setup_.navigator.pushForResult(closeDialogRoute(trayShown));
  const std::optional<CloseChoice> choice = CloseDialogModel::choiceOf(result);
  // A dismissed dialog hides to the tray and remembers nothing.
  if (!choice) co_return QString::fromLatin1(kCloseActionTray);
  // A storage failure is only logged; the choice is still returned and acted on.
  if (choice->remember) {
    try {
      Preferences::instance().setString(kCloseActionKey, choice->action.toStdString());
    } catch (const std::exception& error) {
      consoleLine(std::string("[MAIN] Failed to store the close choice: ") + error.what());
    }
  }
  co_return choice->action;
}

QCoro::Task<void> MainScreenController::_quitApp() {
  if (quitting_) co_return;
  quitting_ = true;
  // The window and tray references bind to the objects setup_ refers to, not to setup_ itself, so
  // they don't dangle with the screen during the disconnect.
  QPointer<MainScreenController> self(this);
  std::shared_ptr<ConnectionController> controller = controller_;
  DesktopWindow& window = setup_.window;
  TrayIcon& tray = setup_.tray;
  try {
    // Any failure of the disconnect is swallowed, and the window closes regardless.
    co_await controller->_disconnect();
  } catch (...) {
  }
  tray.destroy();
  window.setPreventClose(false);
  window.destroy();
  // The flag is reset only if the screen survived the disconnect.
  if (self) self->quitting_ = false;
}

void MainScreenController::_showWindow() {
  setup_.window.show();
  setup_.window.focus();
  setWindowVisible(true);
}

void MainScreenController::didChangeAppLifecycleState(const QString& state) {
  DebugLogService::instance().log("LIFECYCLE", state.toStdString());
  // Only "resumed" starts any work; every other state is just logged.
  if (state != QLatin1String("resumed")) return;
  spawn(setup_.connection.auth.syncTokensFromNative(), "MAIN resume token sync");
  spawn(controller_->_syncNativeConnectionState(), "MAIN resume state sync");
  spawn(RegionsService::instance().refreshIfStale(), "MAIN resume regions");
  spawn(ProfileCacheService::instance().refreshIfStale(), "MAIN resume profile");
}

// Profile ----------------------------------------------------------------

void MainScreenController::_onProfileChanged() {
  const std::optional<ProfileData>& profile = ProfileCacheService::instance().profile();
  // Nothing is taken after logout or while no profile is cached.
  if (!mounted_ || !profile) return;
  providers_ = profile->providers;
  // A profile without a username keeps the last known one instead of clearing it.
  if (auto name = profile->telegramUsername()) telegramUsername_ = std::move(name);
  // Without a user id the error reporter's user and the saved id stay as they were.
  if (!profile->userId) return;
  // An empty name is sent when no username has ever been seen.
  ErrorReporter::instance().setUser(ReportUser{*profile->userId, telegramUsername_.value_or("")});
  spawn(setup_.connection.auth.saveUserId(*profile->userId), "MAIN save user id");
}

QCoro::Task<void> MainScreenController::_loadUserProfile() {
  co_await ProfileCacheService::instance().refresh();
}

void MainScreenController::_retryAfterConnectivityOverlay() {
  spawn(controller_->subscription()->_loadSubscription(), "MAIN overlay retry subscription");
  spawn(_loadUserProfile(), "MAIN overlay retry profile");
}

// Logout ------------------------------------------------------------------

QCoro::Task<void> MainScreenController::_logout() {
  QPointer<MainScreenController> self(this);
  // Everything the last steps need, for they run after the screen is gone.
  const std::shared_ptr<ConnectionController> controller = controller_;
  QelAuthProvider& auth = setup_.connection.auth;
  ApiClient* api = &setup_.connection.api;
  Navigator& navigator = setup_.navigator;
  const Millis reportLimit = setup_.logoutReportLimit;

  consoleLine("[AUTH-LOGOUT] reason=user_initiated");
  // A missing token becomes an empty string, which is still passed to the backend logout.
  const std::string token = (co_await auth.getAccessToken()).value_or("");
  // The session's end is reported while the token still signs the events.
  try {
    // Bounded by logoutReportLimit, 3000 ms by default; whatever the report throws is logged and
    // the logout goes on.
    co_await withTimeLimit(reportSessionEnd(controller), reportLimit, "session end report");
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Session end before logout: ") + error.what());
  }
  co_await auth.clearTokens();
  controller->subscription()->signedOut();
  ProfileCacheService::instance().invalidate();
  try {
    Preferences::instance().remove(SubscriptionState::kCachedDaysKey);
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] Failed to clear subscription cache on logout: ") + error.what());
  }
  ErrorReporter::instance().setUser(std::nullopt);
  // The screen may be gone by now; mounted_ also keeps a second logout from pushing the sign-in
  // page again.
  if (self && self->mounted_) {
    self->mounted_ = false;
    // Detached before the sign-in page replaces every route, so the controller, which finishLogout
    // keeps alive, puts nothing over it.
    controller->attach({});
    controller->subscription()->attach({});
    navigator.pushRemovingAll(navigator.table().build(QString::fromLatin1(RouteTable::kLogin)));
  }
  // Spawned and not awaited: it holds its own copies and can finish after the screen is destroyed.
  spawn(finishLogout(controller, api, token), "MAIN logout");
}

// Version check -------------------------------------------------------------

QCoro::Task<void> MainScreenController::_checkAppVersion() {
  QPointer<MainScreenController> self(this);
  try {
    const Json reply = co_await setup_.connection.api.checkAppVersion(AppInfo::version());
    if (!self) co_return;
    // The stored skipped version goes to updateOfferOf along with the reply.
    const auto offer = updateOfferOf(reply, Preferences::instance().getString(kSkippedVersionKey));
    // mounted_ is read again after the await, so a logout during the request shows no prompt.
    if (!offer || !mounted_) co_return;
    if (offer->hasInstaller())
      _showWindowsUpdateSheet(*offer);
    else
      _showUpdateAvailableSheet(*offer);
  } catch (const std::exception& error) {
    consoleLine(std::string("[MAIN] App version check failed: ") + error.what());
  }
}

void MainScreenController::_showWindowsUpdateSheet(const UpdateOffer& offer) {
  // Without an installer sheet in the setup, the plain prompt is used.
  if (!setup_.updateSheets) {
    _showUpdateAvailableSheet(offer);
    return;
  }
  WindowsUpdateRequest request;
  request.downloadUrl = *offer.link;
  request.expectedSha256 = *offer.sha256;
  request.version = offer.version;
  request.summary = offer.summary;
  request.mandatory = offer.required;
  request.onOpenInBrowser = [link = offer.link] { openUpdateLink(link); };
  // A weak capture, so the installer neither keeps the controller alive nor disconnects one that
  // is gone.
  request.beforeLaunch = [weak = std::weak_ptr<ConnectionController>(controller_)] {
    return disconnectBeforeInstaller(weak);
  };
  setup_.updateSheets->show(setup_.navigator, std::move(request));
}

void MainScreenController::_showUpdateAvailableSheet(const UpdateOffer& offer) {
  UpdatePromptModel::Actions actions;
  actions.openLink = [link = offer.link] { openUpdateLink(link); };
  actions.skipVersion = [version = offer.version] {
    // With no version there is nothing to remember as skipped.
    if (!version) return;
    try {
      Preferences::instance().setString(kSkippedVersionKey, *version);
    } catch (const std::exception& error) {
      consoleLine(std::string("[MAIN] Failed to store the skipped version: ") + error.what());
    }
  };
  setup_.navigator.push(updatePromptRoute(std::make_unique<UpdatePromptModel>(
      offer.required, offer.version, offer.summary, std::move(actions))));
}

// Server selector -------------------------------------------------------------

QCoro::Task<void> MainScreenController::_openServerSelector() {
  // Without a subscription the selector does not open.
  if (!controller_->subscription()->present()) co_return;
  std::weak_ptr<ConnectionController> weak = controller_;
  auto choosing = openServerSelector(setup_.navigator, RegionsService::instance(),
                                     controller_->switchLoop()->selection());
  // A dismissed selector yields no choice and changes nothing; a choice applies only if the
  // controller outlived the wait.
  const std::optional<ServerSelectionRef> choice = co_await std::move(choosing);
  auto controller = weak.lock();
  if (choice && controller) controller->switchLoop()->selectServer(*choice);
}

void MainScreenController::_openAvailabilityScreen() {
  std::weak_ptr<ConnectionController> weak = controller_;
  // The current probe results go to the page, and refreshed ones come back to the checks only
  // while the controller lives.
  openAvailabilityCheck(setup_.navigator, controller_->checks()->probeResults(),
                        [weak](const std::vector<ProbeResult>& results) {
                          if (auto controller = weak.lock()) controller->checks()->showRefreshedResults(results);
                        });
}

}  // namespace qel
