/*
 * Tests the diagnostics services against one scripted engine: counting tunnel events in log lines,
 * building the test-status snapshot from three engine and host calls, reading the active node id
 * from the host's session, and the thin services that keep nothing. The suite makes the engine
 * once and installs it into the app messenger and the platform instance. Each test resets the
 * engine's scripts and call log, and then scripts only the answers it needs. Where a call is not
 * scripted, or its answer does not fit, each value falls back: "UNKNOWN", false, "-" or none.
 */
#include <gtest/gtest.h>

#include "app/core/messenger/app_messenger.h"
#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/core/v2ray/vpn_core.h"
#include "app/services/diagnostics/config_override_service.h"
#include "app/services/diagnostics/test_status_service.h"
#include "app/services/diagnostics/xray_config_service.h"
#include "app/services/diagnostics/xray_log_service.h"
#include "support/event_loop/run_until.h"
#include "support/scripted_engine/scripted_engine.h"

namespace qel {
namespace {

using testing::Await;
using uie::EncodableList;
using uie::EncodableMap;
using uie::EncodableValue;

// The snapshot asks the engine channel for the connection state and the host channel for the
// adapter and the disconnect reason, so each answer must be scripted on its own channel.
constexpr const char* kEngine = MethodChannelVantleV2ray::kMethodChannel;
constexpr const char* kHost = VpnCore::kHostChannel;

// The expected counts are given by position. A line adds at most one to each counter, however
// often it matches: two lines holding "server_replace" give 2, not 3. Matching ignores case and
// accepts "SERVER_REPLACE" and "server_replace", but not "server replace" with a space. The second
// counter takes "reconnecting" and "reconnect attempt" but not a bare "reconnect". One line can
// raise two counters, as the jetsam line does, giving {1, 0, 1}.
TEST(TunnelEventCountsTest, CountsEachLineOncePerCounter) {
  const struct {
    std::vector<std::string> lines;
    TunnelEventCounts expected;
  } cases[] = {
      {{}, {0, 0, 0}},
      {{"[WTM] SERVER_REPLACE to node 2"}, {1, 0, 0}},
      {{"jetsam kill during server_replace"}, {1, 0, 1}},
      {{"Reconnect attempt 2, reconnecting now"}, {0, 1, 0}},
      {{"reconnecting", "RECONNECT ATTEMPT", "reconnect", "server replace"}, {0, 2, 0}},
      {{"server_replace", "server_replace server_replace"}, {2, 0, 0}},
  };
  for (const auto& c : cases) {
    // PrintToString puts the failing case's lines into the message, since the cases have no names.
    EXPECT_EQ(TunnelEventCounts::fromLogs(c.lines), c.expected) << ::testing::PrintToString(c.lines);
  }
}

// The services are process-wide and keep the messenger they first met, so
// the whole program shares one engine.
class DiagnosticsTest : public ::testing::Test {
 protected:
  // The engine pointer is static and never freed, so it outlives every test. It is installed only
  // once, so every test in the suite must work through this same engine.
  static void SetUpTestSuite() {
    testing::EnsureApplication();
    static auto* engine = new testing::ScriptedEngine();
    engine_ = engine;
    app_messenger::install(engine->app().raw());
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(engine->app()));
  }
  // Resetting drops the previous test's scripts and recorded calls, so the call log and callCount
  // below only cover the current test.
  void SetUp() override { engine_->reset(); }
  testing::ScriptedEngine& engine() { return *engine_; }
  // Scripts the method to answer with an error, so the service's handling of a failed call can be
  // checked.
  void failWith(const char* channel, const char* method) {
    engine().on(channel, method, [](const EncodableValue&, uie::MethodResult& result) {
      result.Error("boom", "failed");
    });
  }

  static testing::ScriptedEngine* engine_;
};

testing::ScriptedEngine* DiagnosticsTest::engine_ = nullptr;

// With nothing scripted, every field takes its fallback. The call log shows that exactly three
// calls are made, in this order, and that no engine call is made for the counts.
TEST_F(DiagnosticsTest, SnapshotOnThisPlatformFallsBackEverywhere) {
  const TestStatusSnapshot snapshot = Await(TestStatusService::instance().snapshot());
  EXPECT_EQ(snapshot.connectionState, "UNKNOWN");
  EXPECT_FALSE(snapshot.utunPresent);
  EXPECT_EQ(snapshot.lastDisconnectReason, "-");
  EXPECT_EQ(snapshot.counts, TunnelEventCounts{});
  EXPECT_EQ(engine().log(), (std::vector<std::string>{"getConnectionState", "hasTunnelUtun",
                                                      "getLastDisconnectReason"}));
}

// An error on the engine channel only affects the connection state; the two host answers still
// arrive.
TEST_F(DiagnosticsTest, OneFailingSourceLeavesTheOthers) {
  failWith(kEngine, "getConnectionState");
  engine().succeed(kHost, "hasTunnelUtun", true);
  engine().succeed(kHost, "getLastDisconnectReason", "network_lost");
  const TestStatusSnapshot snapshot = Await(TestStatusService::instance().snapshot());
  EXPECT_EQ(snapshot.connectionState, "UNKNOWN");
  EXPECT_TRUE(snapshot.utunPresent);
  EXPECT_EQ(snapshot.lastDisconnectReason, "network_lost");
}

// There is no reset between the cases, because each case scripts all three methods again and so
// replaces the previous answers. The state is used only when it is text. The adapter is true only
// for a boolean true, and null or a wrong type gives false. The reason gives "-" when it is null,
// empty or not text.
TEST_F(DiagnosticsTest, SnapshotReadsEachSourceByItsRule) {
  const struct {
    const char* name;
    EncodableValue state;
    EncodableValue adapter;
    EncodableValue reason;
    std::string expectedState;
    bool expectedAdapter;
    std::string expectedReason;
  } cases[] = {
      {"answers", "CONNECTED", true, "user", "CONNECTED", true, "user"},
      {"null_adapter_and_reason", "DISCONNECTED", EncodableValue(), EncodableValue(),
       "DISCONNECTED", false, "-"},
      {"empty_reason", "CONNECTING", false, "", "CONNECTING", false, "-"},
      {"wrong_types", 7, "yes", 3, "UNKNOWN", false, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().succeed(kEngine, "getConnectionState", c.state);
    engine().succeed(kHost, "hasTunnelUtun", c.adapter);
    engine().succeed(kHost, "getLastDisconnectReason", c.reason);
    const TestStatusSnapshot snapshot = Await(TestStatusService::instance().snapshot());
    EXPECT_EQ(snapshot.connectionState, c.expectedState);
    EXPECT_EQ(snapshot.utunPresent, c.expectedAdapter);
    EXPECT_EQ(snapshot.lastDisconnectReason, c.expectedReason);
  }
}

// Only a map whose "node_id" is non-empty text yields an id. A null, a list, a missing key, a null
// value, an empty string or a number all give none.
TEST_F(DiagnosticsTest, ActiveNodeIdOnlyFromANonEmptyText) {
  const struct {
    const char* name;
    std::optional<EncodableValue> session;  // none: not implemented
    std::optional<std::string> expected;
  } cases[] = {
      {"not_implemented", std::nullopt, std::nullopt},
      {"null", EncodableValue(), std::nullopt},
      {"list", EncodableList{"node_id"}, std::nullopt},
      {"missing", EncodableMap{{"other", "x"}}, std::nullopt},
      {"null_id", EncodableMap{{"node_id", EncodableValue()}}, std::nullopt},
      {"empty_id", EncodableMap{{"node_id", ""}}, std::nullopt},
      {"number_id", EncodableMap{{"node_id", 5}}, std::nullopt},
      {"text_id", EncodableMap{{"node_id", "de-fra-1"}}, "de-fra-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets first, so that the not_implemented case really has no answer left over from
    // the case before it.
    engine().reset();
    if (c.session) engine().succeed(kHost, "getSession", *c.session);
    EXPECT_EQ(Await(XrayConfigService::instance().getActiveNodeId()), c.expected);
  }
  // An error from the host also gives none rather than failing the call.
  failWith(kHost, "getSession");
  EXPECT_EQ(Await(XrayConfigService::instance().getActiveNodeId()), std::nullopt);
}

// Setting an override does not make get return it. Together with the zero call count, this shows
// that on this platform none of these services stores anything or asks the engine.
TEST_F(DiagnosticsTest, ThinServicesKeepNothing) {
  Await(ConfigOverrideService::instance().set("{\"outbounds\":[]}"));
  EXPECT_EQ(Await(ConfigOverrideService::instance().get()), std::nullopt);
  Await(ConfigOverrideService::instance().clear());
  EXPECT_EQ(Await(XrayConfigService::instance().getActiveConfig()), std::nullopt);
  Await(XrayLogService::instance().clear());
  EXPECT_TRUE(Await(XrayLogService::instance().getLogs()).empty());
  EXPECT_EQ(engine().callCount(), 0u);
}

}  // namespace
}  // namespace qel
