// A connect as the application sees it, beside what the runtime alone
// takes, in one run inside a private network namespace where the probe
// addresses are local:
//   stand-in: the runtime stand-in spawned until its adapter "QEL" is up
//             (the kernel's link notice, no polling);
//   engine:   "startV2Ray" until its reply arrives, carried by the engine's
//             wake-up message to a real view window (no polling calls).
// Pairs of the two, in turns first, give the medians and their spread; the
// goal: the engine's median extra over the stand-in at most 20 ms.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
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
constexpr double kGoalExtraMs = 20;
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

// At least 15 pairs, so that the median stands on enough of them.
constexpr int kPairs = 16;

struct Spread {
  double median = 0;
  double low = 0;   // the first quartile
  double high = 0;  // the third quartile
  double least = 0;
  double most = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double share) {
    const double place = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (place - static_cast<double>(below)) * (values[above] - values[below]);
  };
  return {at(0.5), at(0.25), at(0.75), values.front(), values.back()};
}

void Report(const char* what, const Spread& spread) {
  std::printf("  %-18s median %6.1f ms  quartiles %6.1f .. %6.1f  range %6.1f .. %6.1f\n", what, spread.median,
              spread.low, spread.high, spread.least, spread.most);
}

// One iteration is one pair: the stand-in alone and one engine connect, in
// turns first, so that neither gains from a machine warmed by the other.
void BM_ConnectBesideStandIn(benchmark::State& state) {
  qel::testing::TempDir temp;
  setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (temp.path() / "registry").c_str(), 1);
  qel::testing::FakeRuntimeEnv runtime;
  runtime.Set(qel::testing::fake_runtime::kTunAfterMs, std::to_string(kAdapterDelayMs));
  const std::string stand_in_config = (temp.path() / "config.json").string();
  std::ofstream(stand_in_config) << R"({"tunName":"QEL"})";
  tarn::testing::Listener listener(443);
  if (!listener.ok()) {
    state.SkipWithError("probe targets unavailable");
    return;
  }
  EngineOnAView engine;
  if (!engine.ok()) {
    state.SkipWithError("no view window for the wake-up messages");
    return;
  }
  std::vector<double> stand_ins;
  std::vector<double> engines;
  std::vector<double> extras;
  for (auto _ : state) {
    const bool engine_first = stand_ins.size() % 2 == 1;
    std::optional<Millis> stand_in;
    if (!engine_first) stand_in = TimeStandIn(stand_in_config);
    const auto started = Clock::now();
    const bool connected = CallAndWait(engine.channel(), "startV2Ray", uie::EncodableMap{{"config", kConfig}});
    const Millis took = Clock::now() - started;
    CallAndWait(engine.channel(), "stopV2Ray");
    if (engine_first) stand_in = TimeStandIn(stand_in_config);
    if (!stand_in || !connected) {
      state.SkipWithError(!stand_in ? "stand-in brought no adapter up" : "start failed");
      return;
    }
    state.SetIterationTime(took.count() / 1000.0);
    stand_ins.push_back(stand_in->count());
    engines.push_back(took.count());
    extras.push_back(took.count() - stand_in->count());
  }
  const Spread stand_in = SpreadOf(stand_ins);
  const Spread connect = SpreadOf(engines);
  const Spread extra = SpreadOf(extras);
  state.counters["stand_in_ms"] = stand_in.median;
  state.counters["engine_ms"] = connect.median;
  state.counters["extra_ms"] = extra.median;
  state.counters["goal_ms"] = stand_in.median + kGoalExtraMs;
  std::printf("%zu interleaved pairs, medians:\n", extras.size());
  Report("stand-in", stand_in);
  Report("engine", connect);
  Report("engine - stand-in", extra);
  std::printf("  goal: engine <= stand-in + %.0f ms = %.1f ms: %s (median extra %.1f ms)\n", kGoalExtraMs,
              stand_in.median + kGoalExtraMs, extra.median <= kGoalExtraMs ? "met" : "NOT MET", extra.median);
}
BENCHMARK(BM_ConnectBesideStandIn)->UseManualTime()->Iterations(kPairs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the namespace is per thread.
  if (!qel::testing::EnterPrivateNetns()) {
    std::fprintf(stderr, "needs root for a private network namespace\n");
    return 1;
  }
  // Once for every repetition: the address stays with the namespace.
  if (!tarn::testing::MakeLocal("1.1.1.1")) {
    std::fprintf(stderr, "probe targets unavailable\n");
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
