// The main screen's controller over the real connection controller (the
// scripted engine, the loopback backend, virtual time), a real navigator,
// and recording stand-ins for the window, the tray and the failure pages.
#pragma once

#include <QApplication>

#include <map>
#include <string>
#include <vector>

#include "app/screens/main/failure_pages.h"
#include "app/screens/main/main_route.h"
#include "app/screens/main/main_screen_controller.h"
#include "app/screens/main/main_surfaces.h"
#include "app/services/platform/desktop_window.h"
#include "app/services/platform/tray_icon.h"
#include "app/shell/navigator/navigator.h"
#include "tests/app/screens/main/controller_fixture.h"

namespace qel::testing {

// Records each window call as a string in calls, in call order, so a test can compare the whole
// sequence; requestClose plays the close button to whatever listeners the screen has added.
class RecordingWindow : public DesktopWindow {
 public:
  std::vector<std::string> calls;
  std::vector<WindowListener*> listeners;
  bool preventClose = false;

  void addListener(WindowListener* l) override { listeners.push_back(l); }
  void removeListener(WindowListener* l) override {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
  }
  void setPreventClose(bool prevent) override {
    // Both the latest value and the call are kept: preventClose answers what holds now, while
    // calls shows each change, such as "preventClose on" followed later by "preventClose off".
    preventClose = prevent;
    calls.push_back(prevent ? "preventClose on" : "preventClose off");
  }
  void hide() override { calls.push_back("hide"); }
  void minimize() override { calls.push_back("minimize"); }
  void show() override { calls.push_back("show"); }
  void focus() override { calls.push_back("focus"); }
  void destroy() override { calls.push_back("destroy"); }

  // The close button, as the window controller reports it.
  void requestClose() {
    // Loops over a copy of the list, so a listener that removes itself or adds another inside
    // onWindowClose leaves the loop valid; one added now is first called on the next close.
    for (auto* l : std::vector<WindowListener*>(listeners)) l->onWindowClose();
  }
};

// With available set to false, init still records its call and keeps the menu, then throws and
// leaves the tray down, as on a desktop without a tray.
class RecordingTray : public TrayIcon {
 public:
  bool available = true;
  bool up = false;
  std::vector<std::string> calls;
  std::vector<TrayListener*> listeners;
  std::vector<TrayMenuItem> menu;

  void addListener(TrayListener* l) override { listeners.push_back(l); }
  void removeListener(TrayListener* l) override {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
  }
  void init(const QString&, const QString& toolTip, const std::vector<TrayMenuItem>& items) override {
    calls.push_back("init " + toolTip.toStdString());
    menu = items;
    if (!available) throw std::runtime_error("no system tray is available");
    up = true;
  }
  bool shown() const override { return up; }
  void destroy() override {
    calls.push_back("destroy");
    up = false;
  }
  void click(const QString& key) {
    for (auto* l : std::vector<TrayListener*>(listeners)) l->onTrayMenuItemClick(key);
  }
};

// Page routes that only say what they are; the callbacks are kept so a test
// can press the page's buttons.
class RecordingPages : public FailurePages {
 public:
  QUrl view;  // empty: a route without a view
  std::vector<std::string> built;
  // Each page built overwrites these, so they hold the latest page's callbacks only;
  // noInternetPage sets lastRetry alone and leaves lastChangedConnection from any earlier blocked
  // page.
  std::function<void()> lastRetry;
  std::function<void()> lastChangedConnection;

  RouteSpec blockedPage(ShellBlockedKind kind, std::function<void()> onRetry,
                        std::function<void()> onChangedConnection) override {
    const char* names[] = {"blocked", "connectFailed", "whitelistBlocked"};
    // The kind's integer value picks the name, so kind 1 is recorded as "blocked:connectFailed";
    // all three kinds share the route name "server-blocked", and only built tells them apart.
    built.push_back(std::string("blocked:") + names[static_cast<int>(kind)]);
    lastRetry = std::move(onRetry);
    lastChangedConnection = std::move(onChangedConnection);
    return RouteSpec::page(QStringLiteral("server-blocked"), view);
  }
  RouteSpec noInternetPage(std::function<void()> onRetry) override {
    built.push_back("noInternet");
    lastRetry = std::move(onRetry);
    return RouteSpec::page(QStringLiteral("no-internet"), view);
  }
};

class MainScreenTest : public ControllerTest {
 protected:
  static void SetUpTestSuite() {
    EnsureApplication<QApplication>();
    ControllerTest::SetUpTestSuite();
  }

  void SetUp() override {
    // TearDown still runs after this skip, so closeScreen has to cope with a navigator that holds
    // no route.
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    startAsAFreshProgram();
    signIn();
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine.app()));
    scriptEngine();
    // Each of these three endpoints answers 200 by default, so a test overrides only the reply it
    // exercises.
    backend.setDefault("POST", "/v1/connection/auto", {200, nodesReply({"auto.example"})});
    backend.setDefault("POST", "/v1/connection/manual", {200, nodesReply({"region.example"})});
    backend.setDefault("POST", "/v1/app/version-check", {200, R"({"update_available":false})"});
    // Gives the login route a builder with an empty page, so a navigation to it during a test has
    // something to build.
    navigator.table().add(QString::fromLatin1(RouteTable::kLogin),
                          [](const QVariant&) { return RouteSpec::page({}, QUrl()); });
    navigator.push(RouteSpec::page(QStringLiteral("/"), QUrl()));
  }

  void TearDown() override {
    if (HasFailure())
      for (const auto& line : ConsoleLines::lines()) std::cerr << line << "\n";
    closeScreen();
    Settle();
    VantleV2rayPlatform::setInstance(nullptr);
  }

  MainScreenSetup setup() {
    ConnectionSetup connection{api(), auth, engine.app()};
    connection.probeTargets = probeTargets;
    connection.probeTimeout = kHangGuard;  // a loopback answer never outlasts it while the clock steps
    MainScreenSetup s{connection, navigator, window, tray, pages};
    s.versionCheckEnabled = versionCheck;
    // Counts the requests instead of opening anything, so a test reads supportOpened.
    s.openSupportSite = [this] { ++supportOpened; };
    return s;
  }

  // "/main" replaces the home, as the bootstrap shows it.
  void openScreen() {
    // The route is added at open rather than in SetUp, so setup() reads the fields as the test
    // left them.
    addMainRoute(navigator.table(), setup());
    navigator.replace(navigator.table().build(QString::fromLatin1(RouteTable::kMain)));
    // The cast gives null when the top route's model is not a MainScreenModel; a failed ASSERT
    // here returns from this helper only, and the test goes on unless it checks for a fatal
    // failure.
    model = qobject_cast<MainScreenModel*>(navigator.top()->model());
    ASSERT_NE(model, nullptr);
    screen = model->findChild<MainScreenController*>();
    ASSERT_NE(screen.data(), nullptr);
    controller = screen->connection();
    // Tests start from a screen that has asked for getConnectionState at least once and whose
    // subscription has loaded.
    ASSERT_TRUE(waitFor([&] { return callsOf("getConnectionState") > 0 && controller->subscription()->loaded(); }));
    Settle();
  }

  // The screen goes with its route; the controller may linger briefly.
  void closeScreen() {
    if (!navigator.routes().empty() && navigator.top() && navigator.top()->name() == "/main")
      navigator.replace(RouteSpec::page(QStringLiteral("/"), QUrl()));
    // Flushes objects queued with deleteLater, so the route's model and screen are destroyed now
    // rather than at a later turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settle();
    // Drops the fixture's handle on the connection controller between two settles, so whatever the
    // route's teardown and this release leave queued runs before TearDown resets the platform
    // instance.
    controller.reset();
    Settle();
  }

  std::vector<QString> routeNames() const {
    std::vector<QString> names;
    for (Route* route : navigator.routes()) names.push_back(route->name());
    return names;
  }
  Route* topRoute() const { return navigator.top(); }

  // The platform stand-ins outlive the navigator, whose routes use them.
  RecordingWindow window;
  RecordingTray tray;
  std::shared_ptr<RecordingPages> pages = std::make_shared<RecordingPages>();
  Navigator navigator;
  bool versionCheck = false;
  int supportOpened = 0;
  // These turn null once their object is deleted, as after closeScreen flushes deferred deletes.
  QPointer<MainScreenModel> model;
  QPointer<MainScreenController> screen;
};

}  // namespace qel::testing
