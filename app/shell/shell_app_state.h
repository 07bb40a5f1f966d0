// The root view's state: the root navigator with the named routes, which
// screen comes first, decided once per build by the bootstrap, the tokens
// handed to the host once, and the backend client of the main screen and
// everything opened from it.
#pragma once

#include <QObject>
#include <QString>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "app/shell/navigation_breadcrumbs.h"
#include "app/services/platform/tray_controller.h"
#include "app/shell/navigator/navigator.h"
#include "app/shell/window_controller.h"

namespace qel {

class ApiClient;
class ProductQel;

struct BootstrapState {
  bool loggedIn = false;
  bool needsNotificationsPermission = false;
  bool operator==(const BootstrapState&) const = default;
};

class ShellAppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the root state is made by the application's start")
  Q_PROPERTY(bool waiting READ waiting NOTIFY homeChanged)
  Q_PROPERTY(QString homeRoute READ homeRoute NOTIFY homeChanged)
  Q_PROPERTY(qel::Navigator* navigator READ navigatorObject CONSTANT)

 public:
  // Route changes are recorded as breadcrumbs of the error reports. The
  // named routes are the wiring's to add (addShellRoutes), before the first
  // build.
  explicit ShellAppState(ProductQel& product, QObject* parent = nullptr);
  ~ShellAppState() override;

  // Every build shows the home "/" alone and starts a new bootstrap; when
  // the newest one is over, its screen takes the home's place.
  void build();
  bool waiting() const { return waiting_; }
  // The route the home shows once the bootstrap is over: "/main", "/login"
  // or "/notifications-permission".
  QString homeRoute() const { return homeRoute_; }
  // A missing result (a failed bootstrap) shows the sign-in flow.
  static QString homeRouteFor(const std::optional<BootstrapState>& result);

  ProductQel& product() { return product_; }
  // The window's routes; the main screen and what it opens push theirs on
  // it too.
  Navigator& navigator() { return *navigator_; }
  Navigator* navigatorObject() const { return navigator_.get(); }
  // Made on first use and kept for the life of the state: the client of the
  // main screen and everything opened from it.
  ApiClient& apiClient();
  // The host's window (attached by the application's start) and the tray
  // icon, which the main screen drives.
  WindowController& window() { return window_; }
  TrayController& tray() { return tray_; }

  QCoro::Task<BootstrapState> bootstrap();
  // Saves the stored tokens once more, so the host receives them; once per
  // state. Failures are printed and go no further.
  QCoro::Task<void> primeNativeTokensOnce();

 Q_SIGNALS:
  void homeChanged();

 private:
  QCoro::Task<void> runBootstrap(int build);
  // The bootstrap's screen replaces the home, while the home is on top.
  void showHomeResult();

  ProductQel& product_;
  std::unique_ptr<ApiClient> apiClient_;
  NavigationBreadcrumbs breadcrumbs_;
  // Outlive the navigator: the main screen's route uses them.
  WindowController window_;
  TrayController tray_;
  // Goes before the client and the breadcrumbs: the routes' models use the
  // client until they are gone.
  std::unique_ptr<Navigator> navigator_;
  RouteId homeId_ = 0;
  bool nativeTokensPrimed_ = false;
  int builds_ = 0;
  bool waiting_ = true;
  QString homeRoute_;
};

}  // namespace qel
