/*
 * Exercises the V2ray facade's method calls over MethodChannelVantleV2ray on the scripted engine,
 * along with VpnCore and the lifetime of the platform instance. Each test scripts a method's reply
 * or error with succeed or on, runs the call to completion with Await, and checks the arguments
 * the engine recorded. The tests cover the argument maps and their key order, JSON checking before
 * any call, errors and missing methods reaching the caller, typed reading of replies, fallbacks
 * for calls that absorb failures, deferred status delivery in VpnCore, and building and releasing
 * the instance over the installed app messenger.
 */
#include "app/core/v2ray/vantle_v2ray.h"
#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vpn_core.h"
#include "client_fixture.h"

namespace qel {
namespace {

using testing::Await;
using testing::RunUntil;
using testing::Settle;
using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;

using V2rayCallTest = testing::V2rayClientTest;

TEST_F(V2rayCallTest, StartSendsTheConfigTextUnchangedWithItsArgumentsInOrder) {
  // The reply value is ignored. The config text must arrive byte for byte, spaces included, and
  // the keys must come out of the sent map in the listed order.
  engine().succeed(kEngine, "startV2Ray", "ignored");
  const std::string config = "{ \"outbounds\" : [ ] }";
  Await(V2ray().startV2Ray(config, "Ты подключен к QEL"));
  const auto calls = engine().argumentsOf("startV2Ray");
  ASSERT_EQ(calls.size(), 1u);
  const auto& map = *calls[0].get_if<EncodableMap>();
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(*key.get_if<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"remark", "config", "blocked_apps", "bypass_subnets",
                                            "proxy_only", "notificationDisconnectButtonName"}));
  EXPECT_EQ(calls[0], (EncodableValue(EncodableMap{{"remark", "Ты подключен к QEL"},
                                                   {"config", config},
                                                   {"blocked_apps", EncodableValue()},
                                                   {"bypass_subnets", EncodableValue()},
                                                   {"proxy_only", false},
                                                   {"notificationDisconnectButtonName",
                                                    "DISCONNECT"}})));
}

TEST_F(V2rayCallTest, StartWithoutJsonFailsBeforeAnyCall) {
  // Each of these fails JSON checking, including "null" and valid JSON followed by trailing text.
  // Each throws invalid_argument with a fixed message, and the engine records no call at all.
  for (const char* config : {"null", "{", "", "not json", "{\"a\":1} trailing"}) {
    try {
      Await(V2ray().startV2Ray(config, "remark"));
      ADD_FAILURE() << "accepted " << config;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "The provided string is not valid JSON") << config;
    }
  }
  Settle();
  EXPECT_EQ(engine().callCount(), 0u);
}

TEST_F(V2rayCallTest, EngineErrorsAndMissingMethodsReachTheCaller) {
  // A scripted error reaches the caller as a PlatformException with its code and message
  // unchanged.
  engine().on(kEngine, "startV2Ray", [](const EncodableValue&, uie::MethodResult& result) {
    result.Error("already_running", "a tunnel is already running");
  });
  try {
    Await(V2ray().startV2Ray("{}", "remark"));
    FAIL();
  } catch (const uie::PlatformException& error) {
    EXPECT_EQ(error.code, "already_running");
    EXPECT_EQ(error.message, "a tunnel is already running");
  }
  // Methods with no script or handler raise MissingPluginException.
  EXPECT_THROW(Await(V2ray().stopV2Ray()), uie::MissingPluginException);
  EXPECT_THROW(Await(V2ray().removeProfile()), uie::MissingPluginException);
  EXPECT_THROW(Await(V2ray().getConnectionState()), uie::MissingPluginException);
  EXPECT_THROW(Await(V2ray().requestPermission()), uie::MissingPluginException);
  EXPECT_THROW(Await(V2ray().getConnectedServerDelay()), uie::MissingPluginException);
}

// What a reply turns into: a value, or a failure (no value).
template <typename T>
struct ReplyCase {
  EncodableValue reply;
  // Holds no value when the call must throw.
  std::optional<T> expected;
};

template <typename T, typename Call>
void checkReplies(testing::ScriptedEngine& engine, const char* method,
                  const std::vector<ReplyCase<T>>& cases, Call call) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(method) + " <- " + textForm(c.reply));
    engine.succeed(kEngine, method, c.reply);
    if (c.expected) {
      EXPECT_EQ(Await(call()), *c.expected);
    } else {
      EXPECT_THROW(Await(call()), std::exception);
    }
  }
}

// Replies are read by type. The state needs text, so null and 5 both throw. Permission treats null
// as false but rejects "true". The delay accepts any int64, including 5000000000 and -1, and
// rejects null, 1.5 and "42". Logs turn a list into strings and anything else into an empty list.
// clearLogs is true only for a true bool.
TEST_F(V2rayCallTest, RepliesAreCheckedByType) {
  V2ray v2ray;
  checkReplies<std::string>(engine(), "getConnectionState",
                            {{"CONNECTED", "CONNECTED"}, {EncodableValue(), {}}, {5, {}}},
                            [&] { return v2ray.getConnectionState(); });
  checkReplies<bool>(engine(), "requestPermission",
                     {{true, true}, {false, false}, {EncodableValue(), false}, {"true", {}}},
                     [&] { return v2ray.requestPermission(); });
  checkReplies<int64_t>(engine(), "getConnectedServerDelay",
                        {{42, 42},
                         {EncodableValue(int64_t{5'000'000'000}), 5'000'000'000},
                         {-1, -1},
                         {EncodableValue(), {}},
                         {1.5, {}},
                         {"42", {}}},
                        [&] { return v2ray.getConnectedServerDelay(); });
  checkReplies<std::vector<std::string>>(
      engine(), "getLogs",
      {{EncodableList{"first", "second"}, std::vector<std::string>{"first", "second"}},
       {EncodableMap{{"a", "b"}}, std::vector<std::string>{}},
       {EncodableValue(), std::vector<std::string>{}}},
      [&] { return v2ray.getLogs(); });
  checkReplies<bool>(engine(), "clearLogs",
                     {{true, true}, {"true", false}, {1, false}, {EncodableValue(), false}},
                     [&] { return v2ray.clearLogs(); });
  // The delay probe sends only a url, which is kDelayUrl.
  const auto delayCalls = engine().argumentsOf("getConnectedServerDelay");
  ASSERT_FALSE(delayCalls.empty());
  EXPECT_EQ(delayCalls[0], (EncodableValue(EncodableMap{{"url", MethodChannelVantleV2ray::kDelayUrl}})));
}

// These four calls never throw. With no script, or with an error reply, they give an empty list or
// false.
TEST_F(V2rayCallTest, AbsorbingCallsReadFailuresAsTheirFallback) {
  V2ray v2ray;
  auto& platform = VantleV2rayPlatform::instance();
  EXPECT_EQ(Await(v2ray.getLogs()), std::vector<std::string>{});
  EXPECT_FALSE(Await(v2ray.clearLogs()));
  EXPECT_FALSE(Await(platform.isAdapterPresent()));
  EXPECT_FALSE(Await(platform.checkOutsideTunnel("https://example.com/")));
  for (const char* method : {"getLogs", "clearLogs", "isAdapterPresent", "checkOutsideTunnel"}) {
    engine().on(kEngine, method, [](const EncodableValue&, uie::MethodResult& result) {
      result.Error("boom", "failed");
    });
  }
  EXPECT_EQ(Await(v2ray.getLogs()), std::vector<std::string>{});
  EXPECT_FALSE(Await(v2ray.clearLogs()));
  EXPECT_FALSE(Await(platform.isAdapterPresent()));
  EXPECT_FALSE(Await(platform.checkOutsideTunnel("https://example.com/")));
}

TEST_F(V2rayCallTest, DirectCallsOfOtherParts) {
  auto& platform = VantleV2rayPlatform::instance();
  engine().succeed(kEngine, "checkOutsideTunnel", true);
  EXPECT_TRUE(Await(platform.checkOutsideTunnel("https://probe.example/generate_204")));
  // The probe url is passed through, and the timeout is sent as a 32-bit int of 3000.
  EXPECT_EQ(engine().argumentsOf("checkOutsideTunnel")[0],
            (EncodableValue(EncodableMap{{"url", "https://probe.example/generate_204"},
                                         {"timeoutMs", int32_t{3000}}})));
  // A null reply reads as false, as it does for crash dumps reading as an empty list below.
  engine().succeed(kEngine, "isAdapterPresent", EncodableValue());
  EXPECT_FALSE(Await(platform.isAdapterPresent()));
  engine().succeed(kEngine, "isAdapterPresent", true);
  EXPECT_TRUE(Await(platform.isAdapterPresent()));

  engine().succeed(kEngine, "getCrashDumps", EncodableValue());
  EXPECT_TRUE(Await(platform.getCrashDumps()).empty());
  engine().succeed(kEngine, "getCrashDumps", EncodableList{"/d/a.dmp", "/d/b.dmp"});
  const auto dumps = Await(platform.getCrashDumps());
  EXPECT_EQ(dumps, (std::vector<std::string>{"/d/a.dmp", "/d/b.dmp"}));
  engine().succeed(kEngine, "deleteCrashDumps", EncodableValue());
  Await(platform.deleteCrashDumps(dumps));
  EXPECT_EQ(engine().argumentsOf("deleteCrashDumps")[0],
            (EncodableValue(EncodableMap{{"paths", EncodableList{"/d/a.dmp", "/d/b.dmp"}}})));
  // Unlike the calls that absorb failures, a failed delete rethrows.
  engine().on(kEngine, "deleteCrashDumps", [](const EncodableValue&, uie::MethodResult& result) {
    result.Error("io", "locked");
  });
  EXPECT_THROW(Await(platform.deleteCrashDumps(dumps)), uie::PlatformException);
}

TEST_F(V2rayCallTest, VpnCoreReadsTheLastDisconnectReason) {
  // A null or non-text reply gives no reason, text is returned as is, and an error throws.
  VpnCore core(uie::AppMethodChannel(engine().app(), VpnCore::kHostChannel));
  engine().succeed(VpnCore::kHostChannel, "getLastDisconnectReason", EncodableValue());
  EXPECT_EQ(Await(core.lastDisconnectReason()), std::nullopt);
  engine().succeed(VpnCore::kHostChannel, "getLastDisconnectReason", "network_lost");
  EXPECT_EQ(Await(core.lastDisconnectReason()), "network_lost");
  engine().succeed(VpnCore::kHostChannel, "getLastDisconnectReason", 3);
  EXPECT_EQ(Await(core.lastDisconnectReason()), std::nullopt);
  engine().on(VpnCore::kHostChannel, "getLastDisconnectReason",
              [](const EncodableValue&, uie::MethodResult& result) { result.Error("x", "y"); });
  EXPECT_THROW(Await(core.lastDisconnectReason()), uie::PlatformException);
}

TEST_F(V2rayCallTest, VpnCoreDeliversStatusesLaterAndNotAfterDispose) {
  VpnCore core(uie::AppMethodChannel(engine().app(), VpnCore::kHostChannel));
  std::vector<V2RayStatus> seen;
  // With no listener yet, this status is dropped.
  core.ingestStatus(V2RayStatus{});  // no listener: dropped
  core.statusController.listen([&](const V2RayStatus& status) { seen.push_back(status); });
  V2RayStatus connected;
  connected.state = "CONNECTED";
  core.ingestStatus(connected);
  // Delivery is deferred to the event loop, so nothing arrives inside ingestStatus and one status
  // arrives after Settle.
  EXPECT_TRUE(seen.empty());  // not inside the call
  Settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].state, "CONNECTED");
  // Ingested before dispose but not yet delivered, this status is dropped too, so the count stays
  // at one.
  core.ingestStatus(connected);
  core.dispose();
  core.ingestStatus(connected);
  Settle();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(core.statusController.isClosed());
}

TEST_F(V2rayCallTest, FirstUseMakesTheInstanceOverTheInstalledMessenger) {
  // Once the instance is cleared, the first use of V2ray builds a new one over the installed
  // messenger. The messenger is uninstalled at the end of the test.
  VantleV2rayPlatform::setInstance(nullptr);
  app_messenger::install(engine().app().raw());
  engine().succeed(kEngine, "getConnectionState", "DISCONNECTED");
  EXPECT_EQ(Await(V2ray().getConnectionState()), "DISCONNECTED");
  app_messenger::install(nullptr);
}

// The application's end withdraws its messenger before the engine goes: the
// instance made over it goes with it, status subscription and all, so that
// nothing is left for a later messenger or for the exit handlers.
TEST_F(V2rayCallTest, WithdrawingTheMessengerReleasesTheInstanceAndItsSubscription) {
  VantleV2rayPlatform::setInstance(nullptr);
  app_messenger::install(engine().app().raw());
  engine().succeed(kEngine, "initializeV2Ray", EncodableValue());
  V2ray facade([](const V2RayStatus&) {});
  Await(facade.initialize());
  app_messenger::install(nullptr);
  // Waits until the engine has logged the cancel of the subscription. After that, no instance is
  // left, so instance() throws logic_error.
  EXPECT_TRUE(RunUntil([&] { return engine().log().back() == "cancel"; }));
  EXPECT_THROW(VantleV2rayPlatform::instance(), std::logic_error);
}

}  // namespace
}  // namespace qel
