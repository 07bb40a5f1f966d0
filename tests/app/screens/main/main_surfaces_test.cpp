// The failure surfaces over the real connection controller, in virtual
// time: the error sheets and their buttons, the server-blocked page with its
// suppressions, and the connectivity overlay with its 60 s hold-back.
#include "app/screens/main/main_surfaces.h"

#include "app/services/probe/availability_cache.h"
#include "app/services/profile/regions_service.h"
#include "app/widgets/failure_sheets/failure_sheet_model.h"
#include "tests/app/screens/main/main_screen_fixture.h"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;
using State = ApiConnectivityState;

class SurfacesTest : public MainScreenTest {
 protected:
  // The backend client's own notifier, moved as its fail-over would move it.
  void report(State state) {
    const_cast<ConnectivityNotifier&>(api().connectivity()).set(state);
    Settle();
  }
  std::vector<QString> overlays() const {
    std::vector<QString> found;
    for (Route* route : navigator.routes())
      if (route->name() == MainSurfaces::kOverlayRoute) found.push_back(route->name());
    return found;
  }
  FailureSheetModel* sheet(const char* name) {
    Route* top = topRoute();
    if (top->name() != QString::fromLatin1(name)) return nullptr;
    return qobject_cast<FailureSheetModel*>(top->model());
  }
  // The hold-back's own entries (the backend client writes its changes too).
  std::vector<std::string> connectivityEntries() {
    std::vector<std::string> own;
    for (const auto& text : debugTexts("CONNECTIVITY"))
      if (text.rfind("noInternet ", 0) == 0) own.push_back(text);
    return own;
  }
  // Any backend answer would tell the client it is reachable again: what the
  // running tunnel sends is held while a report must stand.
  void holdTheTunnelsRequests() {
    for (const char* path : {"/v1/analytics/save", "/v1/connection/auto", "/v1/connection/session/create",
                             "/v1/subscription"})
      backend.setDefault(path == std::string("/v1/subscription") ? "GET" : "POST", path,
                         {200, "{}", "application/json", std::chrono::milliseconds(0), true});
  }
  // Answers the client has taken in (its debug log records each), so that a
  // test moves on only once a load has ended: a late answer would set the
  // state back to ok and take a page down, and a profile load still running
  // would take in the next one's.
  size_t answered(const std::string& method, const std::string& route) {
    const auto entries = debugLog(method);
    return std::count_if(entries.begin(), entries.end(),
                         [&](const DebugLogEntry& entry) { return entry.status && entry.url.ends_with(route); });
  }
  // The screen's other opening requests: the profile, the regions and the
  // app-opened event.
  void awaitTheOpeningRequests() {
    ASSERT_TRUE(waitFor([&] {
      return answered("GET", "/v1/auth/profile") == 1 && answered("GET", "/v1/connection/regions") == 1 &&
             answered("POST", "/v1/analytics/save") >= 1 && !RegionsService::instance().loading();
    }));
    Settle();
  }
  void failNextStartFor(const char* kind) {
    uie::EncodableMap details{{uie::EncodableValue("kind"), uie::EncodableValue(kind)}};
    startError = EngineError{"START_FAILED", "no route", uie::EncodableValue(details)};
  }
  // A tap whose start fails; waits until the failure is handled.
  void failedConnectByTap() {
    const size_t before = starts.size();
    controller->_onConnectTapped();
    ASSERT_TRUE(stepUntil([&] { return starts.size() > before && !controller->connecting(); }));
    Settle();
  }
};

TEST_F(SurfacesTest, WhileIdleEachStateShowsItsPageOneAtATime) {
  openScreen();
  // An opening request answered late tells the backend reachable again,
  // which would take down the page of the state reported before it.
  awaitTheOpeningRequests();
  report(State::noInternet);
  EXPECT_EQ(pages->built, std::vector<std::string>{"noInternet"});
  ASSERT_EQ(topRoute()->name(), MainSurfaces::kOverlayRoute);
  EXPECT_EQ(topRoute()->kind(), Route::FullScreenDialog);

  screen->surfaces()._showConnectivityOverlay(State::noInternet);
  EXPECT_EQ(pages->built.size(), 1u) << "the same state twice pushes one page";

  report(State::regularBlocked);
  report(State::whitelistBlocked);
  EXPECT_EQ(pages->built,
            (std::vector<std::string>{"noInternet", "blocked:blocked", "blocked:whitelistBlocked"}));
  EXPECT_EQ(overlays().size(), 1u) << "one overlay, replaced";
  EXPECT_EQ(routeNames().size(), 2u);

  report(State::usingWhitelist);
  EXPECT_TRUE(overlays().empty());
  EXPECT_EQ(routeNames(), std::vector<QString>{QStringLiteral("/main")});
}

TEST_F(SurfacesTest, TheOverlaysRetryReloadsAndAConnectedTunnelRemovesIt) {
  openScreen();
  awaitTheOpeningRequests();
  report(State::regularBlocked);
  ASSERT_EQ(overlays().size(), 1u);
  backend.clearRecord();
  pages->lastRetry();
  ASSERT_TRUE(waitFor([&] {
    return answered("GET", "/v1/subscription") == 2 && answered("GET", "/v1/auth/profile") == 2;
  }));
  EXPECT_EQ(backend.count("GET", "/v1/subscription"), 1u);
  EXPECT_EQ(backend.count("GET", "/v1/auth/profile"), 1u);
  pages->lastChangedConnection();
  ASSERT_TRUE(waitFor([&] {
    return answered("GET", "/v1/subscription") == 3 && answered("GET", "/v1/auth/profile") == 3;
  }));
  EXPECT_EQ(backend.count("GET", "/v1/subscription"), 2u);

  connectByTap();
  EXPECT_TRUE(overlays().empty()) << "the connected tunnel takes the overlay down";
}

TEST_F(SurfacesTest, WhileConnectedABlockedBackendIsTheMonitorsBusiness) {
  openScreen();
  report(State::regularBlocked);
  connectByTap();
  report(State::noInternet);
  report(State::regularBlocked);
  EXPECT_TRUE(overlays().empty());
  EXPECT_TRUE(hasLine("[MAIN] API blocked while tunnel=CONNECTED → native health owns diagnosis/replace (no Sorn "
                      "force-disconnect)"));
  EXPECT_EQ(connectivityEntries(),
            (std::vector<std::string>{"noInternet suppressStart tunnel=CONNECTED",
                                      "noInternet suppressCleared after=0s"}));
}

TEST_F(SurfacesTest, WhileConnectedNoInternetIsHeldBackForSixtySeconds) {
  openScreen();
  connectByTap();
  holdTheTunnelsRequests();
  report(State::noInternet);
  EXPECT_TRUE(screen->surfaces().holdingBack());
  EXPECT_TRUE(hasLine("[MAIN] noInternet while tunnel=CONNECTED — suppressing (0s/60s) before escape hatch"));
  step(59s, 1s);
  EXPECT_TRUE(overlays().empty());
  step(1s, 100ms);
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_EQ(pages->built, std::vector<std::string>{"noInternet"});
  EXPECT_TRUE(hasLine("[MAIN] noInternet persisted 60s while tunnel=CONNECTED — releasing NoInternetScreen (escape "
                      "hatch)"));
  EXPECT_EQ(connectivityEntries(), (std::vector<std::string>{"noInternet suppressStart tunnel=CONNECTED",
                                                             "noInternet released after=60s"}));
  // Released: a later report goes straight to the page until the hold-back is cleared.
  report(State::regularBlocked);
  report(State::noInternet);
  EXPECT_EQ(pages->built.size(), 1u);
}

TEST_F(SurfacesTest, AReachableBackendWithinTheHoldBackCancelsIt) {
  openScreen();
  connectByTap();
  holdTheTunnelsRequests();
  report(State::noInternet);
  step(20s, 1s);
  report(State::ok);
  EXPECT_FALSE(screen->surfaces().holdingBack());
  step(60s, 1s);
  EXPECT_TRUE(overlays().empty());
  EXPECT_EQ(connectivityEntries(), (std::vector<std::string>{"noInternet suppressStart tunnel=CONNECTED",
                                                             "noInternet suppressCleared after=20s"}));
}

TEST_F(SurfacesTest, TheBlockedPageWaitsFiveSecondsAfterADisconnect) {
  openScreen();
  connectByTap();
  disconnectByTap();  // and its 1.5 s tap cooldown
  step(1500ms);
  failNextStartFor("network");
  failedConnectByTap();
  EXPECT_TRUE(pages->built.empty());
  EXPECT_TRUE(hasLine("[MAIN] Suppressing ServerBlockedScreen: too soon after disconnect (3s)"));

  step(3s);
  failedConnectByTap();
  EXPECT_EQ(pages->built, std::vector<std::string>{"blocked:connectFailed"});
  EXPECT_EQ(topRoute()->name(), QStringLiteral("server-blocked"));

  // Its retry closes the page and connects again.
  startError.reset();
  const size_t before = starts.size();
  pages->lastRetry();
  ASSERT_TRUE(stepUntil([&] { return starts.size() > before; }));
  EXPECT_EQ(routeNames(), std::vector<QString>{QStringLiteral("/main")});
}

TEST_F(SurfacesTest, NoBlockedPageOverAnActiveTunnel) {
  openScreen();
  connectByTap();
  screen->surfaces().showServerBlockedScreen();
  EXPECT_TRUE(pages->built.empty());
  EXPECT_TRUE(hasLine("[MAIN] Suppressing ServerBlockedScreen: active or connecting"));
}

TEST_F(SurfacesTest, TheConnectionErrorSheetOffersItsButtons) {
  openScreen();
  failNextStartFor("config");
  failedConnectByTap();
  FailureSheetModel* model = sheet("connection-error");
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->offers("chooseServer"));
  model->act("support");
  EXPECT_EQ(supportOpened, 1);

  startError.reset();
  const size_t before = starts.size();
  topRoute()->close();
  model = nullptr;
  screen->surfaces().showConnectionError();
  sheet("connection-error")->act("reconnect");
  ASSERT_TRUE(stepUntil([&] { return starts.size() > before; }));
}

TEST_F(SurfacesTest, WithoutTheServerOverrideTheSheetsOfferNoServerChoice) {
  MainScreenSetup s = setup();
  s.serverOverrideEnabled = false;
  addMainRoute(navigator.table(), s);
  navigator.replace(navigator.table().build(QString::fromLatin1(RouteTable::kMain)));
  screen = qobject_cast<MainScreenModel*>(topRoute()->model())->findChild<MainScreenController*>();
  screen->surfaces().showConnectionError();
  EXPECT_FALSE(sheet("connection-error")->offers("chooseServer"));
  EXPECT_TRUE(sheet("connection-error")->offers("reconnect"));
  topRoute()->close();
  screen->surfaces().showManualModeError();
  EXPECT_FALSE(sheet("manual-mode-error")->offers("otherServer"));
  EXPECT_TRUE(sheet("manual-mode-error")->offers("automaticServer"));
}

TEST_F(SurfacesTest, AutomaticServerFromTheManualSheetConnectsAndKeepsTheAvailabilityCache) {
  openScreen();
  controller->switchLoop()->selectServer(ServerSelection::region("Германия", "de", "Berlin"));
  Settle();
  failNextStartFor("config");
  failedConnectByTap();
  FailureSheetModel* model = sheet("manual-mode-error");
  ASSERT_NE(model, nullptr);
  preferences().setString(AvailabilityCache::kKey, "[]");

  startError.reset();
  const size_t before = starts.size();
  model->act("automaticServer");
  ASSERT_TRUE(stepUntil([&] { return starts.size() > before; }));
  EXPECT_TRUE(controller->switchLoop()->selectionIsAuto());
  EXPECT_NE(starts.back().find("auto.example"), std::string::npos);
  EXPECT_TRUE(preferences().contains(AvailabilityCache::kKey));
}

}  // namespace
}  // namespace qel::testing
