// The main screen's life: what starts when it is shown and stops when it
// goes, the window's close, minimise and focus, the tray icon and its menu,
// the return to the foreground, the version check with its prompts, the
// logout and the profile's changes. It is the "/main" route's model's child,
// so it goes with the route; the connection controller it drives may
// outlive it for the logout's last steps.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/main/connection_controller.h"
#include "app/screens/main/update_check.h"
#include "app/services/api/reply_reader.h"
#include "app/services/platform/desktop_window.h"
#include "app/services/platform/tray_icon.h"

namespace qel {

class FailurePages;
class MainScreenModel;
class MainSurfaces;
class Navigator;
class NavigatorSubscriptionSheets;
class WindowsUpdateSheets;

struct MainScreenSetup {
  ConnectionSetup connection;
  // The root navigator: the main screen's pages, sheets and the overlay.
  Navigator& navigator;
  DesktopWindow& window;
  TrayIcon& tray;
  // The server-blocked and no-internet pages.
  std::shared_ptr<FailurePages> pages;
  // The installer sheet; without one an update with a checksum is offered
  // as one without.
  std::shared_ptr<WindowsUpdateSheets> updateSheets;
  bool serverOverrideEnabled = true;
  bool versionCheckEnabled = true;
  // "data/vantle_assets/assets/tray_icon.ico" in the program's folder.
  QString trayIconPath;
  std::function<void()> openSupportSite;
  // The menu drawer; the menu button stays inert without one.
  std::function<void(class MainScreenController&)> openMenu;
  // How long a logout waits for the session's end to be reported.
  Millis logoutReportLimit{3000};
};

class MainScreenController : public QObject, public WindowListener, public TrayListener {
  Q_OBJECT

 public:
  static constexpr const char* kCloseActionKey = "win_close_action";
  static constexpr const char* kSkippedVersionKey = "update_skipped_version";
  static constexpr const char* kTrayToolTip = "QEL";

  // The "/main" route's model with the screen's controller inside it, its
  // initState done.
  static std::unique_ptr<MainScreenModel> build(MainScreenSetup setup);
  static QString defaultTrayIconPath();
  // The tray menu's items: "show", "disconnect", a separator, "quit".
  static std::vector<TrayMenuItem> trayMenu();

  // dispose.
  ~MainScreenController() override;

  const std::shared_ptr<ConnectionController>& connection() const { return controller_; }
  MainSurfaces& surfaces() const { return *surfaces_; }
  bool windowVisible() const { return windowVisible_; }
  const std::vector<Json>& providers() const { return providers_; }
  const std::optional<std::string>& telegramUsername() const { return telegramUsername_; }
  bool mounted() const { return mounted_; }

  QCoro::Task<void> _handleWindowClose();
  // The close dialog; without a tray it offers minimising and quitting.
  QCoro::Task<QString> _askCloseAction(bool trayShown);
  QCoro::Task<void> _quitApp();
  void _showWindow();
  void didChangeAppLifecycleState(const QString& state);
  QCoro::Task<void> _loadUserProfile();
  QCoro::Task<void> _logout();
  QCoro::Task<void> _checkAppVersion();
  QCoro::Task<void> _openServerSelector();
  void _openAvailabilityScreen();
  // The overlay pages' retry.
  void _retryAfterConnectivityOverlay();

  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMinimize() override;
  void onWindowRestore() override;
  void onWindowClose() override;
  void onWindowEndRequest() override;
  void onTrayMenuItemClick(const QString& key) override;

 private:
  MainScreenController(MainScreenSetup setup, std::shared_ptr<ConnectionController> controller);
  void initState(MainScreenModel& model);
  void _initWindowsTray();
  void setWindowVisible(bool visible);
  void _onProfileChanged();
  void _showWindowsUpdateSheet(const UpdateOffer& offer);
  void _showUpdateAvailableSheet(const UpdateOffer& offer);

  MainScreenSetup setup_;
  const std::shared_ptr<ConnectionController> controller_;
  std::shared_ptr<MainSurfaces> surfaces_;
  std::shared_ptr<NavigatorSubscriptionSheets> subscriptionSheets_;
  QPointer<MainScreenModel> model_;
  bool windowVisible_ = true;
  bool mounted_ = true;
  // The close dialog stands: a further close request is the same one.
  bool askingClose_ = false;
  // One quit at a time: a second road's would not wait for the first's
  // disconnect and close the window before the session is recorded.
  bool quitting_ = false;
  std::vector<Json> providers_;
  std::optional<std::string> telegramUsername_;
};

}  // namespace qel
