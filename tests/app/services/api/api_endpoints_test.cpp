// Every backend operation against the loopback backend: what goes on the
// wire (method, path, exact body, token or none) and how replies are read.
#include "api_test_support.h"

#include <QRegularExpression>

#include "app/services/api/api_errors.h"
#include "app/services/api/api_exceptions.h"
#include "app/services/api/connection_kinds.h"
#include "app/services/api/device_identity.h"
#include "app/services/api/reply_reader.h"
#include "support/virtual_time/virtual_scheduler.h"

namespace qel::testing {
namespace {

using Invoke = std::function<QCoro::Task<void>(ApiClient&)>;

// One backend operation: how to call it, and the exact method, path, body and Authorization header
// it must send.
struct EndpointCase {
  const char* name;
  Invoke invoke;
  const char* method;
  const char* path;
  std::string body;  // "" when none is sent
  // The whole Authorization value, or nullopt when the request must carry none.
  std::optional<std::string> authorization;
};

template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
  co_await std::move(task);
}

// Builds the expected connection body with the same helpers the client uses for network type and
// device info, so the expected text matches on any machine.
std::string connectionBody(const char* extra = "") {
  Json body;
  body["subscription_id"] = "sub-1";
  body["json"] = true;
  body["network_type"] = networkTypeOf(currentConnectionKinds());
  body["ip_address"] = "1.1.1.1";
  // Each case runs on a fresh client whose identity is not filled yet.
  body["device_info"] = deviceInfo(std::nullopt);
  std::string text = jsonText(body);
  // Splices the extra member in before the closing brace, making it the last key. For {"a":1} and
  // "b":2 this gives {"a":1,"b":2}; it relies on compact text that ends in a brace.
  if (*extra) text = text.substr(0, text.size() - 1) + "," + extra + "}";
  return text;
}

// The expected session-create body, built the same way as connectionBody but with the node id and
// no address.
std::string sessionBody() {
  Json body;
  body["subscription_id"] = "sub-1";
  body["node_id"] = "node-7";
  body["network_type"] = networkTypeOf(currentConnectionKinds());
  body["device_info"] = deviceInfo(std::nullopt);
  return jsonText(body);
}

std::vector<EndpointCase> endpointCases() {
  // The header produced by the access token that signIn stores when called without arguments.
  const std::optional<std::string> bearer = "Bearer a1";
  const std::optional<std::string> none;
  // Computed the same way the client computes its fingerprint, for the push token body.
  const std::string fingerprint = DeviceIdentity::make("QEL").fingerprint;
  // Some pairs, such as email code and telegram session, differ only in the token: the plain call
  // sends none, and the authenticated one sends the stored bearer. Logout sends the token it is
  // given, not the stored one, while version check and refresh send no token. Purchase sends an
  // empty paymentSystem and promoCode, and the region filter lists country_code before city when
  // both are given.
  return {
      {"profile", [](ApiClient& c) { return drop(c.getUserProfile()); }, "GET", "/v1/auth/profile", "", bearer},
      {"regions", [](ApiClient& c) { return drop(c.getAvailableRegions()); }, "GET", "/v1/connection/regions", "",
       bearer},
      {"subscription", [](ApiClient& c) { return drop(c.getSubscription()); }, "GET", "/v1/subscription", "", bearer},
      {"tariffs", [](ApiClient& c) { return drop(c.getTariffs()); }, "GET", "/v1/tariffs", "", bearer},
      {"purchase", [](ApiClient& c) { return drop(c.purchaseSubscription("a@b.c", "t1")); }, "POST",
       "/v1/subscription/purchase/", R"({"tariffId":"t1","email":"a@b.c","paymentSystem":"","promoCode":""})",
       bearer},
      {"auto", [](ApiClient& c) { return drop(c.getAutoConnection("sub-1")); }, "POST", "/v1/connection/auto",
       connectionBody(), bearer},
      {"manual without region",
       [](ApiClient& c) { return drop(c.getManualConnection("sub-1", std::nullopt, std::nullopt)); }, "POST",
       "/v1/connection/manual", connectionBody(), bearer},
      {"manual by country", [](ApiClient& c) { return drop(c.getManualConnection("sub-1", std::nullopt, "de")); },
       "POST", "/v1/connection/manual",
       connectionBody(R"("region_filter":{"fields":["country_code"],"value":{"country_code":"de"}})"), bearer},
      {"manual by city", [](ApiClient& c) { return drop(c.getManualConnection("sub-1", "Berlin", std::nullopt)); },
       "POST", "/v1/connection/manual",
       connectionBody(R"("region_filter":{"fields":["city"],"value":{"city":"Berlin"}})"), bearer},
      {"manual by both", [](ApiClient& c) { return drop(c.getManualConnection("sub-1", "Berlin", "de")); }, "POST",
       "/v1/connection/manual",
       connectionBody(
           R"("region_filter":{"fields":["country_code","city"],"value":{"country_code":"de","city":"Berlin"}})"),
       bearer},
      {"session", [](ApiClient& c) { return drop(c.createConnectionSession("node-7", "sub-1")); }, "POST",
       "/v1/connection/session/create", sessionBody(), bearer},
      {"analytics", [](ApiClient& c) { return c.sendAnalyticsEvent(Json::parse(R"({"name":"app.open","n":1})")); },
       "POST", "/v1/analytics/save", R"({"event":{"name":"app.open","n":1}})", bearer},
      {"push token", [](ApiClient& c) { return drop(c.registerPushToken("push-1")); }, "POST",
       "/v1/devices/push-token",
       R"({"hardware_id":")" + fingerprint + R"(","push_token":"push-1","push_platform":"UNSPECIFIED"})", bearer},
      {"version check", [](ApiClient& c) { return drop(c.checkAppVersion("1.0.0")); }, "POST",
       "/v1/app/version-check", R"({"platform":"windows","current_version":"1.0.0"})", none},
      {"email code", [](ApiClient& c) { return drop(c.requestEmailCode("a@b.c")); }, "POST",
       "/v1/auth/email/code/request", R"({"email":"a@b.c"})", none},
      {"email code signed in", [](ApiClient& c) { return drop(c.requestEmailCodeAuthenticated("a@b.c")); }, "POST",
       "/v1/auth/email/code/request", R"({"email":"a@b.c"})", bearer},
      {"email exchange", [](ApiClient& c) { return drop(c.exchangeEmailCode("ch-1", "123456")); }, "POST",
       "/v1/auth/email/code/exchange", R"({"challenge_id":"ch-1","code":"123456"})", none},
      {"email exchange signed in",
       [](ApiClient& c) { return drop(c.exchangeEmailCodeAuthenticated("ch-1", "123456")); }, "POST",
       "/v1/auth/email/code/exchange", R"({"challenge_id":"ch-1","code":"123456"})", bearer},
      {"telegram session", [](ApiClient& c) { return drop(c.createDeeplinkSession()); }, "POST",
       "/v1/auth/telegram/session", "", none},
      {"telegram session signed in", [](ApiClient& c) { return drop(c.createDeeplinkSessionAuthenticated()); },
       "POST", "/v1/auth/telegram/session", "", bearer},
      {"telegram poll", [](ApiClient& c) { return drop(c.subscribeToSession("tg-1")); }, "POST",
       "/v1/auth/telegram/session/subscribe", R"({"session":{"id":"tg-1"}})", none},
      {"telegram poll signed in", [](ApiClient& c) { return drop(c.subscribeToSessionAuthenticated("tg-1")); },
       "POST", "/v1/auth/telegram/session/subscribe", R"({"session":{"id":"tg-1"}})", bearer},
      {"logout", [](ApiClient& c) { return c.logoutWithToken("given-token"); }, "POST", "/v1/auth/logout",
       R"({"logout_all":false})", "Bearer given-token"},
      {"deletion request", [](ApiClient& c) { return drop(c.requestAccountDeletion("a@b.c")); }, "POST",
       "/v1/auth/account-deletion/request", R"({"email":"a@b.c"})", bearer},
      {"deletion confirm", [](ApiClient& c) { return drop(c.confirmAccountDeletion("del-1", "4321")); }, "POST",
       "/v1/auth/account-deletion/confirm", R"({"challenge_id":"del-1","code":"4321"})", bearer},
      {"refresh", [](ApiClient& c) { return drop(c.refreshToken("r1")); }, "POST", "/v1/auth/refresh",
       R"({"refresh_token":"r1"})", none},
  };
}

class Endpoints : public ApiTest {};

TEST_F(Endpoints, EachOperationSendsItsMethodPathBodyAndToken) {
  // Signed in once; the expected bearer after each client reset below shows that the stored token
  // survives the reset.
  signIn();
  for (const auto& c : endpointCases()) {
    SCOPED_TRACE(c.name);
    backend.clearRecord();
    // A fresh client has no filled identity, which matches deviceInfo(std::nullopt) in the
    // expected bodies.
    client.reset();
    ASSERT_EQ(failureOf(c.invoke(api())), nullptr);
    const auto recorded = backend.requests();
    // Exactly one request is recorded: the default replies need no retry or refresh.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, c.method);
    EXPECT_EQ(recorded[0].path, c.path);
    EXPECT_EQ(recorded[0].body, c.body);
    EXPECT_EQ(recorded[0].header("Authorization"), c.authorization);
    // Content-Type is application/json even for GETs and bodyless POSTs.
    EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
  }
}

TEST_F(Endpoints, IdentityHeadersGoWithEveryRequest) {
  // This request is sent before any sign-in, yet the identity headers are already present.
  run(api().checkAppVersion("1.0.0"));
  const auto r = backend.requests().at(0);
  EXPECT_EQ(r.header("X-Device-Fingerprint"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(r.header("X-Device-OS"), "Windows");
  EXPECT_EQ(r.header("X-APP-Version"), AppInfo::fullVersion());
  // The User-Agent is QEL/ plus the short version, with the device name and OS in parentheses.
  EXPECT_EQ(r.header("User-Agent"), "QEL/" + AppInfo::version() + " (PC/Windows)");
  EXPECT_EQ(r.header("X-Device-Name"), "PC");
}

TEST_F(Endpoints, NoStoredTokenSendsNothing) {
  // With no stored token, the client fails with an AuthException and never contacts the backend.
  const auto error = failureOf(api().getUserProfile());
  ASSERT_TRUE(as<AuthException>(error));
  EXPECT_EQ(as<AuthException>(error)->message, "Not logged in");
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(Endpoints, RepliesAreReadAsObjects) {
  signIn();
  // An empty body reads as an empty object.
  backend.script("GET", "/v1/auth/profile", {.body = ""});
  EXPECT_EQ(run(api().getUserProfile()), Json::object());
  backend.script("GET", "/v1/auth/profile", {.body = R"({"b":1,"a":2})"});
  // The reply's key order is kept: b stays before a.
  EXPECT_EQ(run(api().getUserProfile()).dump(), R"({"b":1,"a":2})");
  // A 400 becomes an ApiException carrying the status and the reply's message and reason.
  backend.script("GET", "/v1/auth/profile", {.status = 400, .body = R"({"message":"Bad","reason":"R1"})"});
  const auto apiError = as<ApiException>(failureOf(api().getUserProfile()));
  ASSERT_TRUE(apiError);
  EXPECT_EQ(apiError->statusCode, 400);
  EXPECT_EQ(apiError->message, "Bad");
  EXPECT_EQ(apiError->reason, "R1");
}

TEST_F(Endpoints, AnArrayWhereAnObjectBelongsIsNeitherRetriedNorFailedOver) {
  signIn();
  // A mirror is stored, so the check below shows that the client did not switch to it.
  storeMirrors({backend.url("/m1")}, {});
  backend.script("GET", "/v1/auth/profile", {.body = "[1,2]"});
  // A reply of the wrong JSON type fails with ReplyTypeError after one request, and the base
  // address stays the same.
  EXPECT_TRUE(as<ReplyTypeError>(failureOf(api().getUserProfile())));
  EXPECT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(api().baseUrl(), backend.url());
}

TEST_F(Endpoints, AReplyCutShortIsANetworkFailureAndRetried) {
  signIn();
  backend.script("GET", "/v1/auth/profile",
                 {.body = R"({"result":{"user":{"user_id":"u1","providers":[]}}})", .truncated = true});
  // A truncated reply counts as a network failure. The client sends again, the second reply reads
  // in full, and one RETRY entry is logged.
  EXPECT_NO_THROW(run(api().getUserProfile()));
  EXPECT_EQ(backend.count("GET", "/v1/auth/profile"), 2u);
  EXPECT_EQ(debugLog("RETRY").size(), 1u);
}

TEST_F(Endpoints, ARedirectIsTheServersAnswerAndNeverCarriesTheToken) {
  signIn("a1", "r1");
  FakeBackend elsewhere;
  // A 302 that points at a second backend.
  backend.script("GET", "/v1/auth/profile", {.status = 302, .body = "", .location = elsewhere.url("/v1/auth/profile")});
  const auto error = as<ApiException>(failureOf(api().getUserProfile()));
  ASSERT_TRUE(error);
  // The redirect is returned as the reply's status, not followed.
  EXPECT_EQ(error->statusCode, 302);
  // Spins the event loop for the whole wait with a predicate that never holds, giving any
  // follow-up request time to reach the second backend.
  RunUntil([] { return false; }, 100);
  // The second backend never saw a request, with or without the token.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(Endpoints, AnHtmlErrorPageShowsTheGenericTextAndStaysForTheLog) {
  signIn();
  const std::string page = "<html><body><h1>403 Forbidden</h1></body></html>";
  backend.script("GET", "/v1/auth/profile", {.status = 403, .body = page, .contentType = "text/html"});
  const std::exception_ptr failure = failureOf(api().getUserProfile());
  ASSERT_TRUE(as<ApiException>(failure));
  // The raw page stays as the exception message for the log, while describeApiError gives the
  // generic user text.
  EXPECT_EQ(as<ApiException>(failure)->message, page);
  EXPECT_EQ(describeApiError(failure), "Возникла ошибка, повторите попытку");
}

TEST_F(Endpoints, RepliesWithACharsetAreDecodedByIt) {
  signIn();
  backend.script("GET", "/v1/auth/profile",
                 {.body = std::string("{\"name\":\"caf\xe9\"}"), .contentType = "application/json; charset=iso-8859-1"});
  EXPECT_EQ(run(api().getUserProfile())["name"], "café");
}

TEST_F(Endpoints, TariffsAreTheWholeArray) {
  // Not signed in: tariffs need no token and come back as the whole array.
  backend.script("GET", "/v1/tariffs", {.body = R"([{"id":"t1"},{"id":"t2"}])"});
  EXPECT_EQ(run(api().getTariffs()).dump(), R"([{"id":"t1"},{"id":"t2"}])");
  backend.script("GET", "/v1/tariffs", {.body = ""});
  // An empty body reads as an empty array here, not as an object.
  EXPECT_EQ(run(api().getTariffs()), Json::array());
  // The first tariffs request carried no Authorization header.
  EXPECT_EQ(backend.requests().at(0).header("Authorization"), std::nullopt);
}

TEST_F(Endpoints, TariffsWithoutTokenMeetA401WithoutRefresh) {
  // Without a stored token, a 401 is returned as it is and no refresh is tried.
  backend.script("GET", "/v1/tariffs", {.status = 401, .body = R"({"message":"no"})"});
  const auto error = as<ApiException>(failureOf(api().getTariffs()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->statusCode, 401);
  EXPECT_EQ(backend.count("POST", "/v1/auth/refresh"), 0u);
}

// The refreshes below run in virtual time: their limit runs out only when
// the clock is moved, so a slow loopback answer under load is never taken
// for a refresh that cannot get through.
TEST_F(Endpoints, TariffsFallBackToTheFirstReplyWhenTheRefreshFails) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  backend.script("GET", "/v1/tariffs", {.status = 401, .body = R"({"message":"stale"})"});
  // The refresh is refused, so the original 401 comes back with its message, and tariffs are not
  // sent again.
  backend.script("POST", "/v1/auth/refresh", {.status = 403, .body = "{}"});
  const auto error = as<ApiException>(failureOf(api().getTariffs()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "stale");
  EXPECT_EQ(backend.count("GET", "/v1/tariffs"), 1u);
}

TEST_F(Endpoints, TariffsResendWithTheRefreshedToken) {
  VirtualScheduler clock;
  Scheduler::Override use(clock);
  signIn();
  // Token rules for the loopback backend; with them the tariffs request is sent twice, and the
  // second carries the refreshed access token a3.
  backend.setTokenRules({"a2", "r1", "a3", "r3"});
  EXPECT_EQ(run(api().getTariffs()), Json::array());
  const auto sent = backend.requestsTo("GET", "/v1/tariffs");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer a3");
}

TEST_F(Endpoints, SubscriptionStoresTheMirrorsItCarries) {
  signIn();
  // Blank and whitespace-only entries are dropped and the remaining address is trimmed. The plain
  // http whitelist address is dropped, and the rest is stored as JSON text.
  backend.script("GET", "/v1/subscription", {.body = R"({"subscription_id":"s","mirrors":{
      "regular_urls":["", " ", " https://m1.example "],"whitelist_urls":["https://w1.example","http://plain.example"]}})"});
  EXPECT_EQ(run(api().getSubscription())["subscription_id"], "s");
  EXPECT_EQ(addresses().regularMirrors(), MirrorList{"https://m1.example"});
  EXPECT_EQ(preferences().getString(BackendAddressStore::kWhitelistMirrors), R"(["https://w1.example"])");
}

TEST_F(Endpoints, ConnectionSessionIdIsReadWhereverItIs) {
  signIn();
  // The id is found under result.session or directly under session. A null session, a numeric id
  // or no session at all each give nullopt.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {R"({"result":{"session":{"session_id":"s1"}}})", "s1"},
      {R"({"session":{"session_id":"s2"}})", "s2"},
      {R"({"session":null})", std::nullopt},
      {R"({"session":{"session_id":9}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [reply, id] : cases) {
    backend.script("POST", "/v1/connection/session/create", {.body = reply});
    EXPECT_EQ(run(api().createConnectionSession("n", "s")), id) << reply;
  }
}

TEST_F(Endpoints, DeeplinkSessionLinkBecomesAWebLink) {
  backend.script("POST", "/v1/auth/telegram/session",
                 {.body = R"({"result":{"url":"tg://resolve?domain=some_bot&start=abc","session":{"id":"7"}}})"});
  // The tg resolve link becomes a t.me web link: the domain value becomes the path and start stays
  // as the query. The session id is left as it is.
  const Json reply = run(api().createDeeplinkSession());
  EXPECT_EQ(reply["result"]["url"], "https://t.me/some_bot?start=abc");
  EXPECT_EQ(reply["result"]["session"]["id"], "7");
}

TEST_F(Endpoints, AnalyticsAndLogoutNeverFail) {
  signIn();
  // A 400 from analytics save is swallowed.
  backend.setDefault("POST", "/v1/analytics/save", {.status = 400, .body = "{}"});
  EXPECT_EQ(failureOf(api().sendAnalyticsEvent(Json::object())), nullptr);
  // So is a 500 from logout.
  backend.setDefault("POST", "/v1/auth/logout", {.status = 500, .body = "{}"});
  EXPECT_EQ(failureOf(api().logoutWithToken("t")), nullptr);
  // A port that refuses connections; even a failed connection leaves both calls without a failure.
  RefusedPort dead;
  api().setBaseUrl(dead.url());
  EXPECT_EQ(failureOf(api().logoutWithToken("t")), nullptr);
  EXPECT_EQ(failureOf(api().sendAnalyticsEvent(Json::object())), nullptr);
}

TEST_F(Endpoints, LogoutWithAnEmptyTokenSendsNothing) {
  // An empty token means no logout request is sent at all.
  run(api().logoutWithToken(""));
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(Endpoints, LogUploadSendsItsPartsInOrder) {
  signIn();
  // The optional session id is passed, so all three parts are sent.
  const auto id = run(api().uploadLogs("it broke", "line one\nстрока", std::string("sess-9")));
  EXPECT_EQ(id, "upload-1");
  const auto r = backend.requests().at(0);
  EXPECT_EQ(r.path, "/v1/logs/upload");
  EXPECT_EQ(r.header("Authorization"), "Bearer a1");
  EXPECT_TRUE(r.header("Content-Type").value_or("").starts_with("multipart/form-data"));
  ASSERT_EQ(r.parts.size(), 3u);
  EXPECT_EQ(r.parts[0].name, "file");
  // The log file name is qel-logs- followed by thirteen digits and .txt.
  EXPECT_TRUE(QRegularExpression("^qel-logs-\\d{13}\\.txt$").match(QString::fromStdString(r.parts[0].filename)).hasMatch())
      << r.parts[0].filename;
  EXPECT_EQ(r.parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(r.parts[0].content, "line one\nстрока");
  EXPECT_EQ(r.parts[1].name, "session_id");
  EXPECT_EQ(r.parts[1].content, "sess-9");
  EXPECT_EQ(r.parts[2].name, "description");
  EXPECT_EQ(r.parts[2].content, "it broke");
  const auto logged = debugLog("POST");
  ASSERT_FALSE(logged.empty());
  // The debug log summarises the upload instead of holding its body. The file appears as its size
  // in UTF-8 bytes, where each Cyrillic letter counts twice: 8 + 1 + 12 = 21. The two text fields
  // follow.
  EXPECT_EQ(logged.back().req, "multipart: file=" + std::to_string(std::string("line one\nстрока").size()) +
                                   "b, session_id=sess-9, description=it broke");
}

TEST_F(Endpoints, LogUploadSucceedsOn201Only) {
  // Not signed in, with an empty description and no session id: only the file part goes, with no
  // Authorization header.
  run(api().uploadLogs("", "x", std::nullopt));
  EXPECT_EQ(backend.requests().at(0).parts.size(), 1u);
  EXPECT_EQ(backend.requests().at(0).header("Authorization"), std::nullopt);
  // A 200 is not success for this endpoint; it fails as an ApiException with status 200.
  backend.script("POST", "/v1/logs/upload", {.status = 200, .body = R"({"id":"u"})"});
  const auto error = as<ApiException>(failureOf(api().uploadLogs("", "x", std::nullopt)));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->statusCode, 200);
  backend.script("POST", "/v1/logs/upload", {.status = 201, .body = "not json"});
  // A 201 whose body is not JSON succeeds but yields no id.
  EXPECT_EQ(run(api().uploadLogs("", "x", std::nullopt)), std::nullopt);
}

TEST_F(Endpoints, EveryReplyAndFailureLandsInTheDebugLog) {
  signIn();
  // Each request adds one debug entry holding the full URL, the status and the raw reply text.
  backend.script("GET", "/v1/connection/regions", {.body = R"({"regions":[{"city":"Berlin"}]})"});
  run(api().getAvailableRegions());
  const auto entries = debugLog("GET");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, backend.url() + "/v1/connection/regions");
  EXPECT_EQ(entries[0].status, 200);
  EXPECT_EQ(entries[0].res, R"({"regions":[{"city":"Berlin"}]})");
}

TEST_F(Endpoints, BaseUrlIsPersistedOnlyWhenAcceptable) {
  // An https address is accepted and persisted.
  api().setBaseUrl("https://mirror.example");
  EXPECT_EQ(preferences().getString(BackendAddressStore::kBaseUrl), "https://mirror.example");
  // Plain http and an address with user info are refused with invalid_argument, and the current
  // address stays unchanged.
  EXPECT_THROW(api().setBaseUrl("http://mirror.example"), std::invalid_argument);
  EXPECT_THROW(api().setBaseUrl("https://user:pw@mirror.example"), std::invalid_argument);
  EXPECT_EQ(api().baseUrl(), "https://mirror.example");
  // A new client starts from the backend default until loadBaseUrl reads the persisted address.
  ApiClient fresh(auth, settings());
  EXPECT_EQ(fresh.baseUrl(), backend.url());
  fresh.loadBaseUrl();
  EXPECT_EQ(fresh.baseUrl(), "https://mirror.example");
  // Setting an empty address returns to the default and removes both the stored address and the
  // whitelist mode flag.
  preferences().setBool(BackendAddressStore::kWhitelistMode, true);
  fresh.setBaseUrl("");
  EXPECT_EQ(fresh.baseUrl(), backend.url());
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kBaseUrl));
  EXPECT_FALSE(preferences().contains(BackendAddressStore::kWhitelistMode));
}

TEST_F(Endpoints, DiagnosticsAndSupervisorContextFillTheIdentity) {
  // The stored user id is what the supervisor context later reports.
  run(auth.saveUserId("user-5"));
  const auto diagnostics = api().deviceDiagnostics();
  std::vector<std::string> keys;
  for (const auto& [key, value] : diagnostics) keys.push_back(key);
  // The diagnostics keys come in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "os", "os_version", "device_name", "device_model",
                                            "device_vendor", "fingerprint", "user_agent"}));
  const Json context = api().buildNativeSupervisorContext();
  // The context carries the current base address, the device info and the user id; the device
  // name, like device_model here, is PC.
  EXPECT_EQ(context["base_url"], backend.url());
  EXPECT_EQ(context["device_info"]["device_model"], "PC");
  EXPECT_EQ(context["user_id"], "user-5");
  EXPECT_EQ(api().getDeviceName(), "PC");
}

}  // namespace
}  // namespace qel::testing
