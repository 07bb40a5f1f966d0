// One button that really connects: the controller's tap through the real
// engine plug-in on the UI engine, the runtime stand-in and the loopback
// backend, all inside a private network namespace and in real time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/core/v2ray/vantle_v2ray_method_channel.h"
#include "app/screens/main/connection_controller.h"
#include "app/screens/main/failure_surfaces.h"
#include "app/services/api/api_test_support.h"
#include "app/services/stats/stats_service.h"
#include "engine/vantle_v2ray_client_plugin.h"
#include "probes/probe_targets.h"
#include "support/console_capture/console_capture.h"
#include "support/fake_runtime/fake_runtime_env.h"
#include "support/netns/netns.h"

namespace qel::testing {
namespace {

// The upstream server lies behind the physical card.
constexpr char kNode[] =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]}},)"
    R"({"protocol":"freedom","tag":"direct"}]})";

// NoSurfaces records the name of each failure screen the controller asks for, in call order, so
// the test can require that none was opened; the dismiss and clear calls record nothing and so
// never count against the run.
class NoSurfaces : public FailureSurfaces {
 public:
  std::vector<std::string> opened;
  void showConnectionError() override { opened.push_back("connectionError"); }
  void showManualModeError() override { opened.push_back("manualModeError"); }
  void showServerBlockedScreen() override { opened.push_back("serverBlocked"); }
  void dismissConnectivityOverlay() override {}
  void clearNoInternetEscape() override {}
  void replaceWithLogin() override { opened.push_back("/login"); }
};

// Every test starts with a signed-in user and a controller whose tunnel is already initialized
// over the real engine plug-in, with the upstream route and the probe listener in place.
class ConnectionEndToEndTest : public ApiTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp early but TearDown still runs, which is why TearDown checks the
    // controller and engine for null before using them.
    if (!InPrivateNetns()) GTEST_SKIP() << "needs root and a private network namespace";
    // Both variables point at the fixture's temporary root, so anything the code writes under
    // these roots lands in a private folder; TearDown unsets both.
    setenv("XDG_DATA_HOME", (root.path() / "share").c_str(), 1);
    setenv("QEL_REGISTRY_ROOT", (root.path() / "registry").c_str(), 1);
    card = std::make_unique<TunDevice>("eth0");
    ASSERT_TRUE(card->ok());
    ASSERT_TRUE(Ip("link set eth0 up"));
    ASSERT_TRUE(Ip("addr add 10.1.0.2/24 dev eth0"));
    ASSERT_TRUE(Ip("route add 203.0.113.0/24 dev eth0"));
    // The engine's connectivity probe and the ready check find 1.1.1.1:443.
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(tarn::testing::MakeLocal("1.1.1.1"));
    runtime.Set(fake_runtime::kTunAfterMs, "50");

    engine = UieEngineCreate();
    // The plug-in is registered on the engine before the platform instance is set, so the method
    // channel built from the app messenger has a handler to answer it.
    auto& registrar = uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine, "TarnlibCApi"));
    registrar.AddPlugin(std::make_unique<tarn::VantleV2rayClientPlugin>(registrar));
    const uie::BinaryMessenger messenger(UieEngineGetAppMessenger(engine));
    VantleV2rayPlatform::setInstance(std::make_shared<MethodChannelVantleV2ray>(messenger));

    signIn();
    // Any auto-connection request gets the kNode config with node id node-1, which the test later
    // finds as the first backup host.
    backend.setDefault("POST", "/v1/connection/auto",
                       {200, Json{{"result", {{"details", {{{"vless", kNode}, {"node", {{"node_id", "node-1"}}}}}}}}}.dump()});
    ConnectionSetup setup{api(), auth, messenger};
    setup.probeTargets = {};
    controller = ConnectionController::create(std::move(setup));
    controller->attach(surfaces);
    // The tunnel must be initialized before a test taps connect.
    run(controller->initializeTunnel());
  }

  // Surfaces are detached first, so a disconnect made here is not recorded. The controller is
  // reset and Settle runs before the platform instance is cleared and the engine destroyed.
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& line : ConsoleLines::lines()) std::cerr << line << "\n";
    }
    if (controller) {
      controller->attach({});
      if (controller->connected()) run(controller->_disconnect());
    }
    controller.reset();
    Settle();
    VantleV2rayPlatform::setInstance(nullptr);
    if (engine) UieEngineDestroy(engine);
    unsetenv("XDG_DATA_HOME");
    unsetenv("QEL_REGISTRY_ROOT");
  }

  // Each analytics save body must hold event.type as a string, otherwise parsing or get throws.
  std::vector<std::string> eventTypes() {
    std::vector<std::string> types;
    for (const auto& request : backend.requestsTo("POST", "/v1/analytics/save"))
      types.push_back(Json::parse(request.body)["event"]["type"].get<std::string>());
    return types;
  }
  bool sent(const std::string& type) {
    const auto types = eventTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
  }
  // Datagrams into the tunnel's device, which the runtime stand-in takes.
  static void sendIntoTunnel() {
    Ip("addr add 10.99.0.1/24 dev QEL");
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    inet_pton(AF_INET, "10.99.0.2", &peer.sin_addr);
    const std::string payload(500, 'x');
    for (int i = 0; i < 5; ++i)
      sendto(udp, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    close(udp);
  }

  ConsoleLines console;
  FakeRuntimeEnv runtime;
  std::unique_ptr<TunDevice> card;
  tarn::testing::Listener listener{443};
  UieEngineRef engine = nullptr;
  std::shared_ptr<NoSurfaces> surfaces = std::make_shared<NoSurfaces>();
  std::shared_ptr<ConnectionController> controller;
};

TEST_F(ConnectionEndToEndTest, ATapConnectsThroughTheEngineAndADisconnectClosesTheSession) {
  // StatsService is a single shared instance, so the test reads a baseline and expects exactly one
  // more disconnection rather than an absolute count.
  const int64_t ended = StatsService::instance().aggregate(StatsPeriod::all).disconnections;
  controller->_onConnectTapped();
  ASSERT_TRUE(RunUntil([&] { return controller->connected(); })) << controller->status().state;
  EXPECT_FALSE(controller->connecting());
  // The engine's CONNECTED can come before the answer to its start call,
  // and the monitor is made once that answer is in.
  ASSERT_TRUE(RunUntil([&] { return controller->tunnelMonitor() != nullptr; }));
  EXPECT_EQ(controller->tunnelMonitor()->backups().front().host, "203.0.113.10");
  ASSERT_TRUE(RunUntil([&] { return sent("application.tunnel.connected") && sent("application.connected"); }));
  // Exactly one session is created for one tap.
  ASSERT_TRUE(RunUntil([&] { return backend.count("POST", "/v1/connection/session/create") == 1; }));

  // The status events come with the ping's calls: duration and traffic move.
  sendIntoTunnel();
  // Both values must change: the duration moves off 00:00:00 and the upload counter rises above
  // zero once the datagrams pass.
  ASSERT_TRUE(RunUntil([&] { return controller->status().duration != "00:00:00" && controller->status().upload > 0; }))
      << controller->status().duration << " " << controller->status().upload;

  controller->_onDisconnectTapped();
  // Waiting only until disconnecting clears, then checking that the state is DISCONNECTED and the
  // monitor is gone.
  ASSERT_TRUE(RunUntil([&] { return !controller->disconnecting(); }));
  EXPECT_EQ(controller->status().state, "DISCONNECTED");
  EXPECT_FALSE(controller->tunnelMonitor());
  EXPECT_EQ(StatsService::instance().aggregate(StatsPeriod::all).disconnections, ended + 1);
  ASSERT_TRUE(RunUntil([&] { return sent("application.disconnected"); }));
  EXPECT_TRUE(sent("application.tunnel.disconnected"));
  // A clean connect and disconnect opens no failure screen and never replaces the page with login.
  EXPECT_TRUE(surfaces->opened.empty());
}

}  // namespace
}  // namespace qel::testing
