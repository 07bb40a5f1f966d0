// The token store and the auth provider over the real messenger, against a
// recording keepalive handler and against the host's own one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/services/api/api_client.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/qel_auth_provider.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/secret_store.h"
#include "host/keepalive_channel.h"
#include "support/console_capture/console_capture.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "uiengine/channels.h"

namespace qel {
namespace {

using uie::EncodableMap;
using uie::EncodableValue;

UieEngineRef makeEngine() {
  // The credential store is the secret store's own test; here no bus
  // answers, so the owner-only file holds the tokens.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-no-bus", 1);
  testing::EnsureApplication();
  return UieEngineCreate();
}

class AuthServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { answerLikeTheHost(); }
  void TearDown() override {
    testing::Settle();
    UieEngineDestroy(engine_);
  }

  uie::BinaryMessenger platform() const { return uie::BinaryMessenger(UieEngineGetMessenger(engine_)); }
  KeepaliveClient keepalive() const {
    return KeepaliveClient(uie::BinaryMessenger(UieEngineGetAppMessenger(engine_)));
  }
  QString folder() const { return QString::fromStdString(dir.path().string()); }

  // Records every call; `getAuth` answers as scripted, the rest with null.
  void answerLikeTheHost(std::function<void(uie::MethodResult&)> getAuth = nullptr) {
    uie::MethodChannel(platform(), KeepaliveClient::kChannel)
        .SetMethodCallHandler([this, getAuth](const uie::MethodCall& call,
                                              std::unique_ptr<uie::MethodResult> result) {
          calls.push_back(call);
          if (call.method != "getAuth") return result->Success();
          if (getAuth) return getAuth(*result);
          result->NotImplemented();
        });
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.method);
    return names;
  }

  UieEngineRef engine_ = makeEngine();
  testing::TempDir dir;
  Preferences prefs{folder() + "/prefs.ini"};
  SecretStore secrets{"qel-auth-test", folder()};
  AuthService auth{prefs, secrets, keepalive()};
  std::vector<uie::MethodCall> calls;
};

TEST_F(AuthServiceTest, SaveTokensStoresThemThenOffersThemToTheHost) {
  testing::Await(auth.saveTokens("acc-1", "ref-1", std::string("sess-1")));
  EXPECT_EQ(testing::Await(auth.getAccessToken()), "acc-1");
  EXPECT_EQ(testing::Await(auth.getRefreshToken()), "ref-1");
  EXPECT_EQ(testing::Await(secrets.read("session_id")), "sess-1");
  EXPECT_TRUE(testing::Await(auth.isLoggedIn()));
  ASSERT_EQ(methods(), std::vector<std::string>{"saveAuth"});
  const EncodableValue expected =
      EncodableMap{{"access_token", "acc-1"}, {"refresh_token", "ref-1"}};
  EXPECT_EQ(calls[0].arguments, expected);
}

TEST_F(AuthServiceTest, SaveUserIdSendsOnlyAChange) {
  testing::Await(auth.saveUserId("u-1"));
  testing::Await(auth.saveUserId("u-1"));
  testing::Await(auth.saveUserId(""));
  EXPECT_EQ(auth.getUserId(), "u-1");
  testing::Await(auth.saveUserId("u-2"));
  ASSERT_EQ(methods(), (std::vector<std::string>{"saveUserId", "saveUserId"}));
  EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableMap{{"user_id", "u-1"}}));
  EXPECT_EQ(calls[1].arguments, EncodableValue(EncodableMap{{"user_id", "u-2"}}));
  EXPECT_EQ(auth.getUserId(), "u-2");
}

TEST_F(AuthServiceTest, ClearTokensForgetsTheUserToo) {
  testing::Await(auth.saveTokens("acc", "ref", std::string("sess")));
  testing::Await(auth.saveUserId("u-1"));
  testing::Await(auth.clearTokens());
  EXPECT_FALSE(testing::Await(auth.isLoggedIn()));
  EXPECT_EQ(testing::Await(auth.getAccessToken()), std::nullopt);
  EXPECT_EQ(testing::Await(auth.getRefreshToken()), std::nullopt);
  EXPECT_EQ(auth.getUserId(), std::nullopt);
  SecretStore later("qel-auth-test", folder());
  EXPECT_EQ(testing::Await(later.read("session_id")), std::nullopt);
  EXPECT_EQ(methods().back(), "clearAuth");
}

TEST_F(AuthServiceTest, AnEmptyStoredTokenIsSignedOutButStillAToken) {
  testing::Await(auth.saveTokens("", "ref"));
  EXPECT_FALSE(testing::Await(auth.isLoggedIn()));
  EXPECT_EQ(testing::Await(auth.getAccessToken()), "");
}

TEST_F(AuthServiceTest, KeepaliveFailuresNeverReachTheCaller) {
  using Answer = std::function<void(uie::MethodResult&)>;
  const std::vector<std::pair<const char*, Answer>> answers = {
      {"not implemented", [](uie::MethodResult& r) { r.NotImplemented(); }},
      {"error", [](uie::MethodResult& r) { r.Error("boom", "host failed"); }},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    uie::MethodChannel(platform(), KeepaliveClient::kChannel)
        .SetMethodCallHandler([&, answer](const uie::MethodCall& call,
                                          std::unique_ptr<uie::MethodResult> result) {
          calls.push_back(call);
          answer(*result);
        });
    calls.clear();
    testing::Await(auth.saveTokens("acc", "ref"));
    testing::Await(auth.saveUserId(std::string("user-") + name));
    testing::Await(auth.syncTokensFromNative());
    testing::Await(auth.clearTokens());
    EXPECT_EQ(methods(), (std::vector<std::string>{"saveAuth", "saveUserId", "getAuth", "clearAuth"}));
  }
  // No handler at all on the channel.
  uie::BinaryMessenger(UieEngineGetMessenger(engine_)).SetMessageHandler(KeepaliveClient::kChannel, nullptr);
  testing::Await(auth.saveTokens("acc-2", "ref-2"));
  EXPECT_EQ(testing::Await(auth.getAccessToken()), "acc-2");
}

TEST_F(AuthServiceTest, SyncTokensAdoptsOnlyTwoNonEmptyTexts) {
  struct Case {
    const char* name;
    std::function<void(uie::MethodResult&)> answer;
    bool adopted;
  };
  const std::vector<Case> cases = {
      {"null", [](uie::MethodResult& r) { r.Success(); }, false},
      {"both texts",
       [](uie::MethodResult& r) { r.Success(EncodableMap{{"access_token", "h-acc"}, {"refresh_token", "h-ref"}}); },
       true},
      {"empty access",
       [](uie::MethodResult& r) { r.Success(EncodableMap{{"access_token", ""}, {"refresh_token", "h-ref"}}); },
       false},
      {"number",
       [](uie::MethodResult& r) { r.Success(EncodableMap{{"access_token", int32_t(5)}, {"refresh_token", "h-ref"}}); },
       false},
      {"missing refresh", [](uie::MethodResult& r) { r.Success(EncodableMap{{"access_token", "h-acc"}}); }, false},
      {"a list", [](uie::MethodResult& r) { r.Success(uie::EncodableList{"h-acc", "h-ref"}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Await(auth.saveTokens("mine-acc", "mine-ref"));
    answerLikeTheHost(c.answer);
    calls.clear();
    testing::Await(auth.syncTokensFromNative());
    EXPECT_EQ(testing::Await(auth.getAccessToken()), c.adopted ? "h-acc" : "mine-acc");
    EXPECT_EQ(testing::Await(auth.getRefreshToken()), c.adopted ? "h-ref" : "mine-ref");
    EXPECT_EQ(methods(), std::vector<std::string>{"getAuth"});  // nothing sent back
  }
}

TEST_F(AuthServiceTest, AgainstTheHostsOwnChannelNothingChanges) {
  host::SetUpKeepAliveChannel(UieEngineGetMessenger(engine_), [] { return std::string("guid"); });
  testing::Await(auth.saveTokens("acc", "ref"));
  testing::Await(auth.saveUserId("u-9"));
  testing::Await(auth.syncTokensFromNative());
  EXPECT_EQ(testing::Await(auth.getAccessToken()), "acc");
  EXPECT_EQ(testing::Await(auth.getRefreshToken()), "ref");
  testing::Await(auth.clearTokens());
  EXPECT_FALSE(testing::Await(auth.isLoggedIn()));
}

TEST_F(AuthServiceTest, TheProviderAnnouncesSignInAndSignOut) {
  QelAuthProvider provider(AuthService(prefs, secrets, keepalive()));
  std::vector<AuthState> announced;
  QObject::connect(&provider, &QelAuthProvider::authStateChanged,
                   [&](AuthState state) { announced.push_back(state); });
  testing::Await(provider.saveTokens("acc", "ref"));
  EXPECT_EQ(testing::Await(provider.getAccessToken()), "acc");
  testing::Await(provider.clearTokens());
  ASSERT_TRUE(testing::RunUntil([&] { return announced.size() == 2; }));
  EXPECT_EQ(announced, (std::vector<AuthState>{AuthState::signedIn, AuthState::signedOut}));
  EXPECT_EQ(methods(), (std::vector<std::string>{"saveAuth", "clearAuth"}));
  EXPECT_EQ(testing::Await(secrets.read("session_id")), std::nullopt);
}

TEST_F(AuthServiceTest, TheProvidersOwnClientTakesItsTokensFromTheProvider) {
  QelAuthProvider provider(AuthService(prefs, secrets, keepalive()));
  ApiClient& client = provider.apiClient();
  EXPECT_EQ(&client, &provider.apiClient());  // made once
  // No token stored: refused before anything is sent.
  try {
    testing::Await(client.getUserProfile());
    ADD_FAILURE() << "no AuthException";
  } catch (const AuthException& e) {
    EXPECT_EQ(e.message, "Not logged in");
  }
}

TEST(ProgramBackend, ARunNamesItsBackendOnlyWithAnAcceptableAddress) {
  testing::EnsureApplication();
  const std::string built = ApiSettings{}.defaultBaseUrl;
  struct Case {
    const char* named;
    std::string used;
    bool refused;
  };
  for (const Case& c : {
           Case{nullptr, built, false},
           Case{"", built, false},
           Case{"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
           Case{"https://api.example.test", "https://api.example.test", false},
           Case{"http://api.example.test", built, true},
           Case{"https://user:secret@api.example.test", built, true},
           Case{"file:///etc/passwd", built, true},
       }) {
    SCOPED_TRACE(c.named ? c.named : "(unset)");
    if (c.named)
      setenv(QelAuthProvider::kBackendUrlVariable, c.named, 1);
    else
      unsetenv(QelAuthProvider::kBackendUrlVariable);
    testing::ConsoleLines console;
    EXPECT_EQ(QelAuthProvider::programBackendSettings().defaultBaseUrl, c.used);
    const auto refusals = console.startingWith("[API] QEL_BACKEND_URL ignored");
    EXPECT_EQ(refusals.size(), c.refused ? 1u : 0u);
    for (const auto& line : console.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
  unsetenv(QelAuthProvider::kBackendUrlVariable);
}

}  // namespace
}  // namespace qel
