// The root view as the program shows it: the real root state and view
// offscreen, the sign-in client on the loopback backend, the host's
// keepalive channel recorded, virtual time; and its first frames in the
// gallery.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QStringList>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/messenger/app_messenger.h"
#include "app/services/api/app_info.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/errors/error_reporter.h"
#include "app/services/platform/keepalive_client.h"
#include "app/services/storage/secret_store.h"
#include "app/services/storage/storage_paths.h"
#include "app/shell/kit/motion_switch.h"
#include "app/shell/product_qel.h"
#include "app/shell/report_setup.h"
#include "app/shell/shell_app_state.h"
#include "fake_backend/fake_backend.h"
#include "local_backend/demo_data.h"
#include "support/event_loop/run_until.h"
#include "support/report_collector/report_collector.h"
#include "support/temp_dir/temp_dir.h"
#include "support/url_launcher/recording_url_launcher.h"
#include "support/view_harness/view_harness.h"
#include "tests/app/shell/root/running_root.h"
#include "support/virtual_time/virtual_scheduler.h"
#include "uiengine/channels.h"

namespace qel::testing {
namespace {

using uie::EncodableMap;
using uie::EncodableValue;

class RootViewTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. AppInfo::init is guarded because AppInfo may already be
  // initialised in this process.
  static void SetUpTestSuite() {
    // No credential store answers here: the tokens go to the owner-only
    // file under the test's storage root.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-no-bus", 1);
    EnsureApplication<QGuiApplication>();
    if (!AppInfo::initialized()) AppInfo::init();
  }
  // Each test gets its own storage root, has animations turned off, and gets the engine's
  // messenger installed. Every call on the keepalive channel is answered with success, and only
  // the calls that hand over tokens are recorded.
  RootViewTest() {
    storage_paths::setRoot(QString::fromStdString(root.path().string()));
    MotionSwitch::instance().setAnimationsEnabled(false);
    app_messenger::install(UieEngineGetAppMessenger(engine));
    uie::MethodChannel(uie::BinaryMessenger(UieEngineGetMessenger(engine)), KeepaliveClient::kChannel)
        .SetMethodCallHandler([this](const uie::MethodCall& call, std::unique_ptr<uie::MethodResult> result) {
          // The arguments of each saveAuth call are kept in order, so a test can compare the whole
          // sequence of hand-overs.
          if (call.method == "saveAuth") handOvers.push_back(call.arguments);
          result->Success();
        });
  }
  // Settle runs first so that queued work still finds the messenger and the engine. After that,
  // the global state changed in the constructor is put back.
  ~RootViewTest() override {
    Settle();
    app_messenger::install(nullptr);
    UieEngineDestroy(engine);
    MotionSwitch::instance().setAnimationsEnabled(true);
    storage_paths::setRoot(QString());
  }

  // The only setting changed from the defaults is the base URL, which points at the fake backend.
  ApiSettings signInSettings() const {
    ApiSettings settings;
    settings.defaultBaseUrl = backend.url();
    return settings;
  }
  // A nullopt value removes the key, while an empty string is written as it is. The "empty-token"
  // case therefore differs from "signed-out" only in that a token is stored.
  void store(const char* key, const std::optional<std::string>& value) {
    if (value)
      Await(SecretStore::instance().write(key, *value));
    else
      Await(SecretStore::instance().remove(key));
  }

  // clock is declared before useClock, so it is built first and outlives the override. engine is
  // created before the constructor body installs its messenger.
  TempDir root;
  VirtualScheduler clock;
  Scheduler::Override useClock{clock};
  UieEngineRef engine = UieEngineCreate();
  FakeBackend backend;
  RecordingUrlLauncher launcher;
  std::vector<EncodableValue> handOvers;
};

// Both the stored empty token and the absent token lead to /login with no hand-over. Only "acc-1"
// opens /main and hands over both tokens once.
TEST_F(RootViewTest, TheStoredTokenDecidesTheFirstScreen) {
  struct Case {
    const char* name;
    std::optional<std::string> access;
    QString route;
    const char* shown;
    std::vector<EncodableValue> handOvers;
  };
  for (const Case& c : {
           Case{"signed-out", std::nullopt, "/login", "welcomeEmailButton", {}},
           Case{"empty-token", "", "/login", "welcomeEmailButton", {}},
           Case{"signed-in", "acc-1", "/main", "qel.connect",
                {EncodableMap{{"access_token", "acc-1"}, {"refresh_token", "ref-1"}}}},
       }) {
    SCOPED_TRACE(c.name);
    store(AuthService::kAccessToken, c.access);
    store(AuthService::kRefreshToken, "ref-1");
    // The fixture is shared by every case of the loop, so the hand-overs recorded for the previous
    // case are cleared here.
    handOvers.clear();
    // The root is built inside the loop body and destroyed at its end, so each case starts a fresh
    // root over the tokens stored just above.
    RunningRoot running(signInSettings());
    EXPECT_EQ(running.names(), QStringList{c.route});
    EXPECT_TRUE(running.harness.visible(c.shown));
    // The loop waits until the count matches and then settles, so a late extra saveAuth call would
    // still make the equality check below fail.
    EXPECT_TRUE(RunUntil([&] { return handOvers.size() == c.handOvers.size(); }));
    Settle();
    EXPECT_EQ(handOvers, c.handOvers);
    running.harness.grabBothSizes(c.name);
    // The main screen loads its subscription and profile; the bootstrap and
    // the sign-in flow ask nothing.
    if (c.route == "/login") EXPECT_TRUE(backend.requests().empty()) << "the sign-in asks the backend nothing";
  }
}

TEST_F(RootViewTest, TheHomeShowsASpinnerWhileTheBootstrapRuns) {
  RunningRoot running(signInSettings(), false);
  Navigator& navigator = running.shell.navigator();
  // The home route is pushed by hand and then settled, to catch the screen while the bootstrap has
  // not yet finished.
  navigator.push(navigator.table().build(QString::fromLatin1(RouteTable::kHome)));
  running.harness.settle();
  EXPECT_TRUE(running.harness.visible("bootstrapSpinner"));
  running.harness.grabBothSizes("home-spinner");
}

TEST_F(RootViewTest, ANamedRouteOpensItsScreenAndAnUnknownNameTheSignInFlow) {
  RunningRoot running(signInSettings());
  Navigator& navigator = running.shell.navigator();
  // An unknown name still builds a screen, the welcome page, under that name. Both pushes land on
  // top of /login, giving the three names checked below.
  for (const auto& [name, shown] : {std::pair{"/no-such-route", "welcomeTelegramButton"},
                                    std::pair{"/notifications-permission", "notificationsEnable"}}) {
    SCOPED_TRACE(name);
    navigator.push(navigator.table().build(name));
    ASSERT_TRUE(running.waitForTop(name));
    EXPECT_TRUE(running.harness.itemIn(QStringLiteral("route:") + name, shown)->isVisible());
  }
  EXPECT_EQ(running.names(), (QStringList{"/login", "/no-such-route", "/notifications-permission"}));
}

TEST_F(RootViewTest, TheWelcomePagesLegalLinksOpenTheirDocuments) {
  RunningRoot running(signInSettings());
  for (const auto& [link, title] : {std::pair{"terms", "Пользовательское соглашение"},
                                    std::pair{"privacy", "Политика конфиденциальности"}}) {
    SCOPED_TRACE(link);
    // Invoking linkActivated with a link name does what clicking that link does; each name opens
    // its own document with the expected title.
    QMetaObject::invokeMethod(running.harness.itemIn("route:/login", "welcomeLegal"), "linkActivated",
                              Q_ARG(QString, QString::fromLatin1(link)));
    ASSERT_TRUE(running.waitForTop("document"));
    EXPECT_EQ(running.harness.itemIn("route:document", "documentTitle")->property("text").toString(),
              QString::fromUtf8(title));
    // Going back returns to /login before the next link is tried, so both documents open from the
    // same page.
    running.harness.click("documentBack");
    ASSERT_TRUE(running.waitForTop("/login"));
  }
}

// The local run's demo account, as a person signs in to it.
TEST_F(RootViewTest, TheEmailCodeRoadEndsOnTheMainScreenAloneAndEveryStepIsABreadcrumb) {
  // The reporter used here is the process-wide one, so the breadcrumbs checked at the end include
  // the navigation of earlier roots in this process.
  ReportCollector collector;
  ReportOptions options = qelReportOptions(stampedVersion(), collector.dsn());
  options.queueFolder = (root.path() / "reports").string();
  Await(ErrorReporter::instance().init(std::move(options)));
  // The demo code loaded here is the same one typed into the code field below.
  loadDemoData(backend, "482913");

  RunningRoot running(signInSettings());
  ViewHarness& view = running.harness;
  view.click("welcomeEmailButton");
  ASSERT_TRUE(running.waitForTop("auth-email"));
  view.click("emailField");
  view.type("demo@qel.test");
  view.click("emailSend");
  ASSERT_TRUE(running.waitForTop("auth-email-code"));
  view.click("codeField");
  view.type("482913");
  ASSERT_TRUE(running.waitForTop("auth-success"));
  // Once the code is accepted, the earlier sign-in pages are gone and only auth-success is left on
  // the stack.
  EXPECT_EQ(running.names(), QStringList{"auth-success"});
  view.click("successContinue");
  ASSERT_TRUE(running.waitForTop("/main"));
  EXPECT_EQ(running.names(), QStringList{"/main"});
  EXPECT_TRUE(view.visible("qel.connect"));
  // The demo account's access token, as stored after sign-in.
  EXPECT_EQ(Await(SecretStore::instance().read(AuthService::kAccessToken)), "access-mail");

  Await(ErrorReporter::instance().captureException(std::make_exception_ptr(std::runtime_error("after sign-in"))));
  ASSERT_EQ(collector.bodies().size(), 1u);
  const auto event = nlohmann::json::parse(parseEnvelope(collector.bodies()[0]).items.at(0).payload);
  std::vector<std::string> steps;
  for (const auto& crumb : event.at("breadcrumbs").at("values")) {
    if (crumb.at("category") != "navigation") continue;
    const auto& data = crumb.at("data");
    steps.push_back(data.at("state").get<std::string>() + " " + data.value("from", "-") + " > " +
                    data.value("to", "-"));
  }
  // The expected road, traced through it: home is pushed and replaced by /login, two pages are
  // pushed, then the three pages are removed from the bottom up. After that auth-success is pushed
  // onto an empty stack and replaced by /main.
  const std::vector<std::string> road = {
      "didPush - > /",
      "didReplace / > /login",
      "didPush /login > auth-email",
      "didPush auth-email > auth-email-code",
      "didRemove /login > -",
      "didRemove auth-email > -",
      "didRemove auth-email-code > -",
      "didPush - > auth-success",
      "didReplace auth-success > /main",
  };
  // The breadcrumbs are the process's: what an earlier root showed comes
  // first, and this road ends the record.
  ASSERT_GE(steps.size(), road.size());
  // Only the last road.size() entries are compared. If there are 12 steps, the last 9 are compared
  // against the road and the first 3 come from earlier roots.
  EXPECT_EQ(std::vector<std::string>(steps.end() - static_cast<std::ptrdiff_t>(road.size()), steps.end()), road);
}

}  // namespace
}  // namespace qel::testing
