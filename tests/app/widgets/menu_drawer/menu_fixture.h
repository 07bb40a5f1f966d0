// What the menu tests share: the main backend client on the loopback
// backend with a signed-in user, the profile cache and statistics over the
// test's own preferences, virtual time, the recording launcher, and the
// real route host with a page under the menu.
#pragma once

#include <QGuiApplication>
#include <QQuickItem>

#include <memory>
#include <string>
#include <vector>

#include "app/services/api/api_test_support.h"
#include "app/services/profile/profile_cache_service.h"
#include "app/services/stats/stats_service.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/kit/snack_bars.h"
#include "app/shell/navigator/navigator.h"
#include "app/widgets/menu_drawer/menu_drawer.h"
#include "support/console_capture/console_capture.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "support/view_harness/view_harness.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {

inline QUrl pageStandIn() { return QUrl::fromLocalFile(QStringLiteral(QEL_MENU_VIEWS "/PageStandIn.qml")); }

constexpr char kTelegramType[] = "EXTERNAL_PROVIDER_TYPE_TELEGRAM";
constexpr char kMailType[] = "EXTERNAL_PROVIDER_TYPE_MAIL";

// A provider map as the backend lists it; no id when `id` is null.
inline Json provider(const char* type, const char* id = nullptr) {
  Json entry{{"type", type}};
  if (id != nullptr) entry["external_id"] = id;
  return entry;
}

class MenuTest : public ApiTest {
 protected:
  static void SetUpTestSuite() {
    // Not the base's: it would make a second, non-GUI application.
    EnsureApplication<QGuiApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
  }
  MenuTest() {
    signIn();
    MotionSwitch::instance().setAnimationsEnabled(false);
    harness.load(QStringLiteral("shell/navigator/RouteHost.qml"),
                 {{QStringLiteral("navigator"), QVariant::fromValue(&navigator)}});
    mainPage = navigator.push(RouteSpec::page(QStringLiteral("/main"), pageStandIn()));
  }
  ~MenuTest() override {
    backend.release();
    SnackBars::instance().clear();
    MotionSwitch::instance().setAnimationsEnabled(true);
  }

  struct Shown {
    std::vector<Json> providers;
    int64_t daysLeft = 10;
    bool active = true;
  };
  MenuDrawer& openMenu(Shown shown) {
    MenuDrawerSetup setup{navigator, api(), profiles, stats};
    setup.onLogout = [this] { ++logouts; };
    setup.daysLeft = shown.daysLeft;
    setup.hasActiveSubscription = shown.active;
    setup.onOpenTariffs = [this] {
      ++tariffOpens;
      menuOpenAtTariffs = navigator.isActive(menu);
    };
    setup.providers = std::move(shown.providers);
    setup.onRefreshProfile = [this]() -> QCoro::Task<void> {
      ++profileRefreshes;
      co_return;
    };
    setup.onConfigOverrideChanged = [this]() -> QCoro::Task<void> {
      ++overrides;
      co_return;
    };
    menu = navigator.push(menuDrawerRoute(std::move(setup)));
    harness.settle();
    return drawer();
  }
  MenuDrawer& drawer() { return *qobject_cast<MenuDrawer*>(navigator.route(menu)->model()); }
  void closeMenu() {
    navigator.remove(menu);
    harness.settle();
  }
  // The profile the cache holds, as the backend hands it out.
  void cacheProfile(const std::vector<Json>& providers) {
    backend.script("GET", "/v1/auth/profile",
                   {200, Json{{"user", {{"id", "user-1"}, {"providers", providers}}}}.dump()});
    profiles.init(api());
    ASSERT_TRUE(RunUntil([&] { return profiles.profile().has_value(); }));
  }

  // The control of that name in the topmost route that has one.
  QQuickItem* control(const QString& name) {
    const std::vector<Route*> routes = navigator.routes();
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      try {
        return harness.itemIn(QStringLiteral("route:") + (*it)->name(), name);
      } catch (const std::runtime_error&) {
      }
    }
    throw std::runtime_error("no control " + name.toStdString());
  }
  // Scrolled into view and tapped in its middle.
  // Layouts settle on the next frame, so a sheet just pushed may not stand
  // where it will yet: wait until the control is inside the window.
  void tap(const QString& name) {
    QQuickItem* target = control(name);
    reveal(target);
    const auto middle = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
    const QRectF window(0, 0, harness.window().width(), harness.window().height());
    ASSERT_TRUE(RunUntil([&] { return target->width() > 0 && window.contains(middle()); })) << name.toStdString();
    harness.clickAt(middle());
  }
  // Scrolls the flickable above `target` so that the target is in view.
  void reveal(QQuickItem* target) {
    for (QQuickItem* item = target->parentItem(); item; item = item->parentItem()) {
      if (!item->inherits("QQuickFlickable")) continue;
      QQuickItem* content = item->property("contentItem").value<QQuickItem*>();
      const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
      const qreal most = std::max<qreal>(0, item->property("contentHeight").toReal() - item->height());
      item->setProperty("contentY", std::clamp<qreal>(top - item->height() / 3, 0, most));
      harness.settle();
      return;
    }
  }
  QString snack() const { return SnackBars::instance().text(); }
  void grabBoth(const QString& state) {
    harness.grab(state);
    harness.resize(420, 640);
    harness.grab(state + "-420x640");
    harness.resize(ViewHarness::kWidth, ViewHarness::kHeight);
  }
  QString topName() const { return navigator.top()->name(); }
  std::size_t requestsTo(const char* method, const char* path) const { return backend.count(method, path); }

  ConsoleLines console;
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  RecordingUrlLauncher launcher;
  ProfileCacheService profiles{preferences()};
  StatsService stats{preferences()};
  Navigator navigator;
  ViewHarness harness{QStringLiteral("menu_drawer")};
  RouteId mainPage = 0;
  RouteId menu = 0;
  int logouts = 0;
  int tariffOpens = 0;
  bool menuOpenAtTariffs = true;
  int profileRefreshes = 0;
  int overrides = 0;
};

}  // namespace qel::testing
