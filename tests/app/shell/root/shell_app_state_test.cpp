// The root view's bootstrap over temporary stores and a recording
// keepalive handler on the real messenger.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>

#include "app/core/messenger/app_messenger.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"
#include "app/shell/product_qel.h"
#include "app/shell/shell_app_state.h"
#include "app/wiring/shell_routes.h"
#include "fake_backend/fake_backend.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "uiengine/channels.h"

namespace qel {
namespace {

using uie::EncodableMap;
using uie::EncodableValue;

UieEngineRef makeEngine() {
  // No credential store answers here, so the owner-only file holds the
  // tokens and a test can break it.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-no-bus", 1);
  testing::EnsureApplication();
  return UieEngineCreate();
}

class ShellAppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main screen's route talks to the host over it.
    app_messenger::install(UieEngineGetAppMessenger(engine_));
    uie::MethodChannel(uie::BinaryMessenger(UieEngineGetMessenger(engine_)), KeepaliveClient::kChannel)
        .SetMethodCallHandler([this](const uie::MethodCall& call,
                                     std::unique_ptr<uie::MethodResult> result) {
          calls.push_back(call);
          result->Success();
        });
  }
  void TearDown() override {
    testing::Settle();
    app_messenger::install(nullptr);
    UieEngineDestroy(engine_);
  }

  QString folder() const { return QString::fromStdString(dir.path().string()); }
  // The secret store's own folder, made on first use.
  QString storeFolder() const {
    const QString store = folder() + "/store";
    QDir().mkpath(store);
    return store;
  }
  // What the host was handed over the keepalive channel.
  std::vector<EncodableValue> handOvers() {
    testing::Settle();
    std::vector<EncodableValue> out;
    for (const auto& call : calls)
      if (call.method == "saveAuth") out.push_back(call.arguments);
    return out;
  }
  // The home route once the newest bootstrap is over. A store that is
  // really read answers later: the home waits for it.
  QString home(ShellAppState& state, bool readsTheStore = false) {
    state.build();
    if (readsTheStore) EXPECT_TRUE(state.waiting()) << "the spinner shows while the store is read";
    EXPECT_TRUE(testing::RunUntil([&] { return !state.waiting(); }));
    EXPECT_EQ(state.navigator().depth(), 1) << "the home's screen takes the home's place";
    EXPECT_EQ(state.navigator().top()->name(), state.homeRoute());
    return state.homeRoute();
  }
  // The stored tokens are unreadable: a file stands where the store's
  // folder should be. (A folder at the file's name is set aside instead.)
  void breakTheStore() {
    const QString store = folder() + "/store";
    ASSERT_TRUE(QDir(store).removeRecursively());
    QFile blocker(store);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }

  UieEngineRef engine_ = makeEngine();
  testing::TempDir dir;
  Preferences prefs{folder() + "/prefs.ini"};
  SecretStore secrets{"qel-root-test", storeFolder()};
  // The main screen asks the backend at once: a loopback one, so that no
  // host lookup is still running in Qt's pool when the program exits.
  testing::FakeBackend backend;
  ProductQel product = productReading(secrets);

  ProductQel productReading(SecretStore& store) {
    ApiSettings settings;
    settings.defaultBaseUrl = backend.url();
    return ProductQel{std::make_unique<QelAuthProvider>(
        AuthService(prefs, store, KeepaliveClient(uie::BinaryMessenger(UieEngineGetAppMessenger(engine_)))),
        settings)};
  }
  std::vector<uie::MethodCall> calls;
};

TEST_F(ShellAppStateTest, TheStoredTokensDecideTheFirstScreen) {
  struct Case {
    const char* name;
    std::optional<std::string> access;
    std::optional<std::string> refresh;
    QString route;
    std::vector<EncodableValue> handOvers;
  };
  for (const Case& c : {
           Case{"no token", std::nullopt, std::nullopt, "/login", {}},
           Case{"an empty token", "", "ref-1", "/login", {}},
           Case{"no refresh token", "acc-1", std::nullopt, "/main",
                {EncodableMap{{"access_token", "acc-1"}, {"refresh_token", ""}}}},
           Case{"both tokens", "acc-2", "ref-2", "/main",
                {EncodableMap{{"access_token", "acc-2"}, {"refresh_token", "ref-2"}}}},
       }) {
    SCOPED_TRACE(c.name);
    SecretStore seed("qel-root-test", storeFolder());
    if (c.access) testing::Await(seed.write(AuthService::kAccessToken, *c.access));
    if (c.refresh) testing::Await(seed.write(AuthService::kRefreshToken, *c.refresh));
    SecretStore fresh("qel-root-test", storeFolder());
    ProductQel reading = productReading(fresh);
    calls.clear();
    ShellAppState state(reading);
    addShellRoutes(state);
    EXPECT_EQ(home(state, true), c.route);
    // The hand-over runs on after the home is shown; the stores of this
    // case must outlive it.
    EXPECT_TRUE(testing::RunUntil([&] { return handOvers().size() == c.handOvers.size(); }));
    EXPECT_EQ(handOvers(), c.handOvers);
    testing::Await(seed.remove(AuthService::kAccessToken));
    testing::Await(seed.remove(AuthService::kRefreshToken));
  }
}

TEST_F(ShellAppStateTest, AFailingReadShowsTheSignInFlow) {
  breakTheStore();
  ShellAppState state(product);
  addShellRoutes(state);
  EXPECT_EQ(home(state), "/login");
  EXPECT_TRUE(handOvers().empty());
}

TEST_F(ShellAppStateTest, EveryBuildBootstrapsAgainButTheTokensGoToTheHostOnce) {
  testing::Await(secrets.write(AuthService::kAccessToken, "acc-1"));
  ShellAppState state(product);
  addShellRoutes(state);
  EXPECT_EQ(home(state), "/main");
  EXPECT_TRUE(testing::RunUntil([&] { return handOvers().size() == 1; }));
  EXPECT_EQ(home(state), "/main");
  testing::Await(secrets.remove(AuthService::kAccessToken));
  EXPECT_EQ(home(state), "/login");
  EXPECT_EQ(handOvers().size(), 1u);
}

TEST_F(ShellAppStateTest, AFailedPrimeIsPrintedAndTheMainScreenStays) {
  testing::Await(secrets.write(AuthService::kAccessToken, "acc-1"));
  testing::Await(secrets.write(AuthService::kRefreshToken, "ref-1"));
  // Read once, so the reads are served while the store can no longer be written.
  EXPECT_EQ(testing::Await(secrets.read(AuthService::kAccessToken)), "acc-1");
  EXPECT_EQ(testing::Await(secrets.read(AuthService::kRefreshToken)), "ref-1");
  ASSERT_TRUE(QFile::remove(secrets.fallbackFilePath()));
  breakTheStore();
  testing::ConsoleLines console;
  ShellAppState state(product);
  addShellRoutes(state);
  EXPECT_EQ(home(state), "/main");
  EXPECT_TRUE(testing::RunUntil([] { return !testing::ConsoleLines::startingWith("[BOOTSTRAP]").empty(); }));
  const auto lines = console.startingWith("[BOOTSTRAP]");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[BOOTSTRAP] native token prime failed: SecretStore: cannot read ", 0), 0u)
      << lines[0];
  EXPECT_TRUE(handOvers().empty());
}

TEST(ShellAppStateRoutes, TheBootstrapResultPicksTheHomeRoute) {
  struct Case {
    std::optional<BootstrapState> result;
    QString route;
  };
  for (const Case& c : {
           Case{std::nullopt, "/login"},
           Case{BootstrapState{false, false}, "/login"},
           Case{BootstrapState{false, true}, "/login"},
           Case{BootstrapState{true, false}, "/main"},
           Case{BootstrapState{true, true}, "/notifications-permission"},
       }) {
    EXPECT_EQ(ShellAppState::homeRouteFor(c.result), c.route);
  }
}

}  // namespace
}  // namespace qel
