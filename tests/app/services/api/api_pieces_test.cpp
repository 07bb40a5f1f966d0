// The backend client's pure pieces: error bodies, the user-facing error
// text, the mirror-list codec, the address rule, identity headers and the
// Telegram link rewrite.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/api/app_info.h"
#include "app/services/api/backend_address_store.h"
#include "app/services/api/backend_url.h"
#include "app/services/api/connection_kinds.h"
#include "app/services/api/connectivity_state.h"
#include "app/services/api/device_identity.h"
#include "app/services/api/request_journal.h"
#include "app/services/api/retry_policy.h"
#include "app/services/api/telegram_link.h"
#include "app/services/errors/error_reporter.h"
#include "app/services/net/http_errors.h"
#include "app/services/storage/preferences.h"
#include "app/services/storage/storage_paths.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

class AppInfoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { AppInfo::init(); }
};
const auto* const kAppInfo = ::testing::AddGlobalTestEnvironment(new AppInfoEnvironment);

struct ErrorBodyCase {
  const char* body;
  std::string message;
  std::optional<std::string> reason;
};

TEST(ApiException, ReadsTheErrorBody) {
  const std::vector<ErrorBodyCase> cases = {
      {R"({"message":"Bad code","reason":"CODE_INVALID"})", "Bad code", "CODE_INVALID"},
      {R"({"message":"x","code":"E1","metadata":{"k":1}})", "x", std::nullopt},
      {R"({"reason":"R"})", R"({"reason":"R"})", "R"},
      {R"({"message":"x","code":5})", R"({"message":"x","code":5})", std::nullopt},
      {R"({"message":7})", R"({"message":7})", std::nullopt},
      {R"({"message":"x","metadata":[1]})", R"({"message":"x","metadata":[1]})", std::nullopt},
      {R"({"message":"x","reason":false})", R"({"message":"x","reason":false})", std::nullopt},
      {R"(["message"])", R"(["message"])", std::nullopt},
      {"<html>gateway</html>", "<html>gateway</html>", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const ApiException e = ApiException::fromResponse(418, c.body);
    EXPECT_EQ(e.statusCode, 418) << c.body;
    EXPECT_EQ(e.message, c.message) << c.body;
    EXPECT_EQ(e.reason, c.reason) << c.body;
  }
}

TEST(ApiExceptions, TextForms) {
  EXPECT_STREQ(ApiException(503, "down").what(), "ApiException(503): down");
  EXPECT_STREQ(AuthException("Session expired").what(), "AuthException: Session expired");
  EXPECT_STREQ(NoInternetException().what(), "NoInternetException");
  EXPECT_STREQ(MirrorsExhaustedException(true).what(), "MirrorsExhaustedException(whitelistMode: true)");
  EXPECT_STREQ(MirrorsExhaustedException(false).what(), "MirrorsExhaustedException(whitelistMode: false)");
}

template <typename E>
std::exception_ptr made(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(ApiErrors, NetworkFailureAndUserText) {
  const std::string generic = "Возникла ошибка, повторите попытку";
  struct Case {
    std::exception_ptr error;
    bool network;
    bool retryable;
    std::string text;
  };
  const std::vector<Case> cases = {
      {made(SocketException("refused")), true, true, generic},
      {made(TimeoutException("slow")), true, true, generic},
      {made(HttpProtocolException("garbage")), true, true, generic},
      {made(HttpClientException("bad url")), true, true, generic},
      {made(RequestAbortedException("closed")), false, false, generic},
      {made(ApiException(400, "Неверный код")), false, false, "Неверный код"},
      {made(ApiException(400, "")), false, false, generic},
      {made(ApiException(429, "slow down")), false, true, "slow down"},
      {made(ApiException(502, "")), false, true, generic},
      {made(ApiException(503, "")), false, true, generic},
      {made(ApiException(504, "")), false, true, generic},
      {made(ApiException(500, "boom")), false, false, "boom"},
      {made(ApiException::fromResponse(400, R"({"message":"Неверный код"})")), false, false, "Неверный код"},
      {made(ApiException::fromResponse(502, "<html><body>Bad Gateway</body></html>")), false, true, generic},
      {made(ApiException::fromResponse(400, R"({"message":"x","code":5})")), false, false, generic},
      {made(ApiException::fromResponse(400, R"({"reason":"r"})")), false, false, generic},
      {made(AuthException("Session expired")), false, false, "Session expired"},
      {made(AuthException("")), false, false, generic},
      {made(NoInternetException()), false, false, generic},
      {made(MirrorsExhaustedException(true)), false, false, generic},
      {made(std::runtime_error("other")), false, false, generic},
  };
  for (const auto& c : cases) {
    const std::string what = errorText(c.error);
    EXPECT_EQ(isNetworkFailure(c.error), c.network) << what;
    EXPECT_EQ(isRetryable(c.error), c.retryable) << what;
    EXPECT_EQ(describeApiError(c.error), c.text) << what;
  }
}

TEST(MirrorListCodec, DecodesLeniently) {
  const std::vector<std::pair<std::optional<std::string>, MirrorList>> cases = {
      {std::nullopt, {}},
      {"", {}},
      {"not json", {}},
      {R"({"a":1})", {}},
      {R"(["https://a", "", 5, null, "https://b"])", {"https://a", "https://b"}},
  };
  for (const auto& [text, list] : cases) EXPECT_EQ(decodeMirrorList(text), list) << text.value_or("<none>");
  EXPECT_EQ(decodeMirrorList(encodeMirrorList({"https://a", "https://b"})), (MirrorList{"https://a", "https://b"}));
}

TEST(MirrorListCodec, ParsesReplyListsTrimmed) {
  EXPECT_EQ(parseUrlList(Json::parse(R"(["", "   ", " https://m1.example \t", 3, "https://m2.example"])")),
            (MirrorList{"https://m1.example", "https://m2.example"}));
  EXPECT_EQ(parseUrlList(Json::parse(R"("https://m1.example")")), MirrorList{});
  EXPECT_EQ(parseUrlList(Json()), MirrorList{});
}

TEST(BackendUrl, OnlyHttpsOrLoopbackHttpWithoutUserInfo) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.example.com", true},
      {"https://api.example.com:8443/base", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.3.4.5", true},
      {"http://[::1]:9000", true},
      {"http://localhost:9000", true},
      {"http://api.example.com", false},
      {"http://10.0.0.1", false},
      {"ftp://api.example.com", false},
      {"https://user:secret@api.example.com", false},
      {"https://user@api.example.com", false},
      {"https:///nohost", false},
      {"api.example.com", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(isAcceptableBackendUrl(url), ok) << url;
}

TEST(RequestJournal, ReportsOnlyTheFailuresNobodyExpects) {
  testing::EnsureApplication();
  testing::TempDir dir;
  storage_paths::setRoot(QString::fromStdString(dir.path().string()));
  std::vector<std::string> reported;
  ReportOptions options;
  options.dsn = "http://key@127.0.0.1:9/8";
  options.queueFolder = (dir.path() / "queue").string();
  options.beforeSend = [&](ErrorEvent event) -> std::optional<ErrorEvent> {
    reported.push_back(errorText(event.throwable));
    return std::nullopt;
  };
  testing::Await(ErrorReporter::instance().init(options));
  struct Case {
    std::exception_ptr error;
    bool reported;
  };
  const std::vector<Case> cases = {
      {made(SocketException("Connection refused")), false},
      {made(SocketException("Connection reset by peer")), false},
      {made(TimeoutException("timed out after 30000 ms")), false},
      {made(RequestAbortedException("closed")), false},
      {made(HttpClientException("bad url")), false},
      {made(ApiException(500, "boom")), false},
      {made(HttpProtocolException("garbage")), true},
      {made(std::runtime_error("unexpected")), true},
  };
  RequestJournal journal;
  for (const Case& c : cases) {
    SCOPED_TRACE(errorText(c.error));
    reported.clear();
    journal.logError(journal.logRequest("GET", "https://api.example/v1", std::nullopt), c.error,
                     StackTrace::current(), 0);
    // A report is waited for; none is looked for over a short while.
    testing::RunUntil([&] { return !reported.empty(); }, c.reported ? testing::kHangGuardMs : 100);
    EXPECT_EQ(reported.size(), c.reported ? 1u : 0u);
  }
  options.dsn.clear();
  testing::Await(ErrorReporter::instance().init(options));
  storage_paths::setRoot(QString());
}

class AddressStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Preferences preferences{QString::fromStdString((dir.path() / "prefs.ini").string())};
  BackendAddressStore store{preferences};
};

TEST_F(AddressStoreTest, SubscriptionMirrorsAreStoredTrimmedAndUnsafeOnesRefused) {
  const auto saved = store.saveMirrorsFrom(Json::parse(R"({"mirrors":{
      "regular_urls":["", "  ", " https://m1.example ", "http://plain.example", "https://u:p@m.example"],
      "whitelist_urls":["https://w1.example"]}})"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->regular, 1u);
  EXPECT_EQ(saved->whitelist, 1u);
  EXPECT_EQ(preferences.getString(BackendAddressStore::kRegularMirrors), R"(["https://m1.example"])");
  EXPECT_EQ(store.regularMirrors(), MirrorList{"https://m1.example"});
  EXPECT_EQ(store.whitelistMirrors(), MirrorList{"https://w1.example"});
}

TEST_F(AddressStoreTest, EmptyOrMissingMirrorBlocksChangeNothing) {
  preferences.setString(BackendAddressStore::kRegularMirrors, R"(["https://old.example"])");
  for (const char* reply : {R"({})", R"({"mirrors":[]})", R"({"mirrors":{"regular_urls":[""],"whitelist_urls":5}})"})
    EXPECT_FALSE(store.saveMirrorsFrom(Json::parse(reply))) << reply;
  EXPECT_EQ(store.regularMirrors(), MirrorList{"https://old.example"});
}

TEST_F(AddressStoreTest, OneNonEmptyListRewritesBoth) {
  preferences.setString(BackendAddressStore::kWhitelistMirrors, R"(["https://old.example"])");
  ASSERT_TRUE(store.saveMirrorsFrom(Json::parse(R"({"mirrors":{"regular_urls":["https://r.example"]}})")));
  EXPECT_EQ(preferences.getString(BackendAddressStore::kWhitelistMirrors), "[]");
}

TEST_F(AddressStoreTest, StoredListsAndBaseUrlAreCheckedOnTheWayOut) {
  preferences.setString(BackendAddressStore::kRegularMirrors, R"(["http://evil.example","https://ok.example"])");
  preferences.setString(BackendAddressStore::kBaseUrl, "http://evil.example");
  EXPECT_EQ(store.regularMirrors(), MirrorList{"https://ok.example"});
  EXPECT_EQ(store.baseUrl(), std::nullopt);
  EXPECT_THROW(store.setBaseUrl("https://u:p@api.example"), std::invalid_argument);
  EXPECT_EQ(preferences.getString(BackendAddressStore::kBaseUrl), "http://evil.example");
}

TEST_F(AddressStoreTest, WhitelistFlagIsOnlyEverStoredAsTrue) {
  store.setWhitelistMode(true);
  EXPECT_EQ(preferences.getBool(BackendAddressStore::kWhitelistMode), true);
  store.setWhitelistMode(false);
  EXPECT_FALSE(preferences.contains(BackendAddressStore::kWhitelistMode));
  store.setBaseUrl("https://m.example");
  store.setWhitelistMode(true);
  store.clearBaseUrl();
  EXPECT_FALSE(preferences.contains(BackendAddressStore::kBaseUrl));
  EXPECT_FALSE(preferences.contains(BackendAddressStore::kWhitelistMode));
}

TEST(DeviceIdentity, HeadersInOrderWithTheEmptyTextFingerprint) {
  const DeviceIdentity id = DeviceIdentity::make("QEL");
  EXPECT_EQ(id.fingerprint, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(id.userAgent, "QEL/" + AppInfo::version() + " (PC/Windows)");
  const auto names = [](const HttpHeaders& headers) {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers) out.push_back(name.toStdString());
    return out;
  };
  EXPECT_EQ(names(identityHeaders(id, "tok")),
            (std::vector<std::string>{"Content-Type", "Authorization", "X-Device-Fingerprint", "X-Device-OS",
                                      "X-APP-Version", "User-Agent", "X-Device-Name"}));
  EXPECT_EQ(names(identityHeaders(DeviceIdentity{"fp"}, std::nullopt, false)),
            (std::vector<std::string>{"X-Device-Fingerprint", "X-Device-OS", "X-APP-Version"}));
  EXPECT_EQ(identityHeaders(id, "tok")[1].second, "Bearer tok");
  EXPECT_EQ(identityHeaders(id, std::nullopt)[3].second.toStdString(), AppInfo::fullVersion());
}

TEST(DeviceIdentity, DeviceInfoBeforeTheIdentityIsFilledHasEmptyDeviceFields) {
  const Json info = deviceInfo(std::nullopt);
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "os_name", "os_version", "device_model", "device_vendor",
                                            "device_name", "locale", "timezone"}));
  EXPECT_EQ(info["device_model"], "");
  EXPECT_EQ(info["os_name"], "windows");
  EXPECT_EQ(deviceInfo(DeviceIdentity::make("QEL"))["device_vendor"], "Windows");
}

TEST(AppInfo, FullVersionAndSingleInit) {
  EXPECT_EQ(AppInfo::fullVersion(), AppInfo::version() + "+" + AppInfo::build());
  EXPECT_FALSE(AppInfo::version().empty());
  EXPECT_THROW(AppInfo::init(), std::logic_error);
}

TEST(TelegramLink, RewritesResolveLinksOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tg://resolve?domain=some_bot&start=abc", "https://t.me/some_bot?start=abc"},
      {"tg://resolve?domain=some_bot", "https://t.me/some_bot"},
      {"tg://resolve?start=abc&domain=some_bot&x=1", "https://t.me/some_bot?start=abc&x=1"},
      {"tg://resolve?start=abc", "tg://resolve?start=abc"},
      {"tg://resolve?domain=&start=abc", "tg://resolve?domain=&start=abc"},
      {"tg://join?domain=some_bot", "tg://join?domain=some_bot"},
      {"https://t.me/some_bot?start=abc", "https://t.me/some_bot?start=abc"},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(rewriteTelegramLink(link, "t.me"), expected) << link;
}

TEST(TelegramLink, RewritesTheReplyInPlace) {
  Json nested = Json::parse(R"({"result":{"url":"tg://resolve?domain=b&start=s","session":{"id":"1"}}})");
  rewriteDeeplinkReply(nested, "t.me");
  EXPECT_EQ(nested["result"]["url"], "https://t.me/b?start=s");
  Json flat = Json::parse(R"({"url":"tg://resolve?domain=b"})");
  rewriteDeeplinkReply(flat, "t.me");
  EXPECT_EQ(flat["url"], "https://t.me/b");
  Json odd = Json::parse(R"({"url":5})");
  rewriteDeeplinkReply(odd, "t.me");
  EXPECT_EQ(odd["url"], 5);
}

TEST(ConnectionKinds, NetworkTypePrefersWifiThenMobile) {
  using K = ConnectionKind;
  EXPECT_EQ(networkTypeOf({K::ethernet, K::wifi, K::mobile}), "NETWORK_TYPE_HOME");
  EXPECT_EQ(networkTypeOf({K::ethernet, K::mobile}), "NETWORK_TYPE_CELLULAR");
  EXPECT_EQ(networkTypeOf({K::ethernet}), "NETWORK_TYPE_UNSPECIFIED");
  EXPECT_EQ(networkTypeOf({}), "NETWORK_TYPE_UNSPECIFIED");
}

TEST(Connectivity, NotifierTellsChangesOnly) {
  ConnectivityNotifier notifier;
  std::vector<ApiConnectivityState> heard;
  QObject::connect(&notifier, &ConnectivityNotifier::changed, [&](ApiConnectivityState s) { heard.push_back(s); });
  EXPECT_FALSE(notifier.set(ApiConnectivityState::ok));
  EXPECT_TRUE(notifier.set(ApiConnectivityState::noInternet));
  EXPECT_FALSE(notifier.set(ApiConnectivityState::noInternet));
  EXPECT_EQ(heard, std::vector<ApiConnectivityState>{ApiConnectivityState::noInternet});
  EXPECT_EQ(stateText(ApiConnectivityState::usingWhitelist), "ApiConnectivityState.usingWhitelist");
}

}  // namespace
}  // namespace qel
