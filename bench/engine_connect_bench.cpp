// A connect as the application sees it, beside what the runtime alone
// takes, in one run inside a private network namespace where the probe
// addresses are local:
//   stand-in: the runtime stand-in spawned until its adapter "QEL" is up
//             (the kernel's link notice, no polling);
//   engine:   "startV2Ray" until its reply arrives, carried by the engine's
//             wake-up message to a real view window (no polling calls).
// The goal: engine <= 1.2 x stand-in + 30 ms.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/network_control.h"
#include "engine/vantle_v2ray_client_plugin.h"
#include "probes/probe_targets.h"
#include "support/fake_runtime/fake_runtime_env.h"
#include "support/netns/netns.h"
#include "support/temp_dir/temp_dir.h"
#include "uiengine/app_channels.h"
#include "uiengine/uiengine.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kAdapterDelayMs = 50;
constexpr char kConfig[] =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]}}]})";

// Blocks until the kernel announces a link named `name`.
class LinkWatch {
 public:
  LinkWatch() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  LinkWatch(const LinkWatch&) = delete;
  LinkWatch& operator=(const LinkWatch&) = delete;
  ~LinkWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

  bool WaitForNew(const std::string& name) {
    char buffer[16384];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      int left = static_cast<int>(got);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
           header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == RTM_NEWLINK && NameOf(header) == name) return true;
      }
    }
  }

 private:
  static std::string NameOf(nlmsghdr* header) {
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    int length = static_cast<int>(IFLA_PAYLOAD(header));
    for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == IFLA_IFNAME) return static_cast<const char*>(RTA_DATA(attribute));
    }
    return {};
  }

  int fd_;
  bool ok_ = false;
};

// The runtime stand-in alone: spawned until its adapter is announced.
std::optional<Millis> TimeStandIn(const std::string& config_path) {
  LinkWatch watch;
  if (!watch.ok()) return std::nullopt;
  std::vector<std::string> argv = {qel::testing::FakeRuntimeEnv::Path(), "-configPath", config_path};
  std::vector<char*> args;
  for (auto& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  const bool up = watch.WaitForNew(tarn::kTunnelAdapterName);
  const Millis took = Clock::now() - started;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!up) return std::nullopt;
  return took;
}

struct Call {
  bool done = false;
  bool ok = false;
};

QCoro::Task<void> Invoke(uie::AppMethodChannel channel, std::string method, uie::EncodableValue arguments,
                         std::shared_ptr<Call> call) {
  try {
    co_await channel.invokeMethod(method, std::move(arguments));
    call->ok = true;
  } catch (const std::exception&) {
  }
  call->done = true;
}

// Sleeps in the event loop until the reply is in: it comes by the engine's
// wake-up message, which wakes the loop.
bool CallAndWait(const uie::AppMethodChannel& channel, const std::string& method,
                 uie::EncodableValue arguments = {}) {
  auto call = std::make_shared<Call>();
  auto task = Invoke(channel, method, std::move(arguments), call);
  while (!call->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return call->ok;
}

// The engine on a view controller whose view has a window: the plug-in
// takes that window for its wake-up messages.
class EngineOnAView {
 public:
  EngineOnAView() {
    UieProject project{};
    project.assets_path = "";
    project.aot_library_path = QEL_BENCH_APP_PATH;
    controller_ = UieViewControllerCreate(472, 844, &project);
    if (!controller_) return;
    UieEngineRef engine = UieViewControllerGetEngine(controller_);
    auto& registrar = uie::PluginRegistrar::For(UieEngineGetRegistrarForPlugin(engine, "TarnlibCApi"));
    auto plugin = std::make_unique<tarn::VantleV2rayClientPlugin>(registrar);
    wakes_ = plugin->root_window() != 0;
    registrar.AddPlugin(std::move(plugin));
    channel_.emplace(uie::BinaryMessenger(UieEngineGetAppMessenger(engine)), tarn::kMethodChannelName);
  }
  EngineOnAView(const EngineOnAView&) = delete;
  EngineOnAView& operator=(const EngineOnAView&) = delete;
  ~EngineOnAView() {
    if (controller_) UieViewControllerDestroy(controller_);
  }
  bool ok() const { return controller_ && wakes_; }
  const uie::AppMethodChannel& channel() const { return *channel_; }

 private:
  UieViewControllerRef controller_ = nullptr;
  bool wakes_ = false;
  std::optional<uie::AppMethodChannel> channel_;
};

void BM_ConnectBesideStandIn(benchmark::State& state) {
  qel::testing::TempDir temp;
  setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (temp.path() / "registry").c_str(), 1);
  qel::testing::FakeRuntimeEnv runtime;
  runtime.Set(qel::testing::fake_runtime::kTunAfterMs, std::to_string(kAdapterDelayMs));
  const std::string stand_in_config = (temp.path() / "config.json").string();
  std::ofstream(stand_in_config) << R"({"tunName":"QEL"})";
  tarn::testing::Listener listener(443);
  if (!listener.ok() || !tarn::testing::MakeLocal("1.1.1.1")) {
    state.SkipWithError("probe targets unavailable");
    return;
  }
  EngineOnAView engine;
  if (!engine.ok()) {
    state.SkipWithError("no view window for the wake-up messages");
    return;
  }
  Millis stand_in_total{0};
  Millis engine_total{0};
  for (auto _ : state) {
    const auto stand_in = TimeStandIn(stand_in_config);
    const auto started = Clock::now();
    const bool connected = CallAndWait(engine.channel(), "startV2Ray", uie::EncodableMap{{"config", kConfig}});
    const Millis took = Clock::now() - started;
    if (!stand_in || !connected) {
      state.SkipWithError(!stand_in ? "stand-in brought no adapter up" : "start failed");
      return;
    }
    state.SetIterationTime(took.count() / 1000.0);
    stand_in_total += *stand_in;
    engine_total += took;
    CallAndWait(engine.channel(), "stopV2Ray");
  }
  const double runs = static_cast<double>(state.iterations());
  const double stand_in_ms = stand_in_total.count() / runs;
  const double engine_ms = engine_total.count() / runs;
  state.counters["stand_in_ms"] = stand_in_ms;
  state.counters["engine_ms"] = engine_ms;
  state.counters["ratio"] = engine_ms / stand_in_ms;
  state.counters["goal_ms"] = 1.2 * stand_in_ms + 30;
  std::printf("stand-in %.1f ms, engine %.1f ms, ratio %.2f (goal: engine <= %.1f ms)\n", stand_in_ms,
              engine_ms, engine_ms / stand_in_ms, 1.2 * stand_in_ms + 30);
}
BENCHMARK(BM_ConnectBesideStandIn)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the namespace is per thread.
  if (!qel::testing::EnterPrivateNetns()) {
    std::fprintf(stderr, "needs root for a private network namespace\n");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // As in the tests: the DNS lock never reaches the machine's own resolver,
  // unless the caller names a bus of its own.
  setenv("QEL_RESOLVED_BUS", QEL_BENCH_RESOLVED_BUS, 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
