// What the engine itself adds to a connect: "startV2Ray" to its reply, less
// the runtime stand-in's own delay before it creates the adapter. Runs in a
// private network namespace where the probe addresses are local.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "probes/probe_targets.h"
#include "session/engine_harness.h"
#include "support/fake_runtime/fake_runtime_env.h"
#include "support/netns/netns.h"
#include "support/temp_dir/temp_dir.h"

namespace {

constexpr int kAdapterDelayMs = 50;
constexpr char kConfig[] =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.10","port":443}]}}]})";

void BM_ConnectOverhead(benchmark::State& state) {
  qel::testing::TempDir temp;
  setenv("XDG_DATA_HOME", (temp.path() / "share").c_str(), 1);
  setenv("QEL_REGISTRY_ROOT", (temp.path() / "registry").c_str(), 1);
  qel::testing::FakeRuntimeEnv runtime;
  runtime.Set(qel::testing::fake_runtime::kTunAfterMs, std::to_string(kAdapterDelayMs));
  tarn::testing::Listener listener(443);
  if (!listener.ok() || !tarn::testing::MakeLocal("1.1.1.1")) {
    state.SkipWithError("probe targets unavailable");
    return;
  }
  tarn::testing::EngineHarness engine;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const auto reply = engine.CallAndWait("startV2Ray", uie::EncodableMap{{"config", kConfig}});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!reply.ok) {
      state.SkipWithError(("start failed: " + reply.code).c_str());
      return;
    }
    state.SetIterationTime(took.count() - kAdapterDelayMs / 1000.0);
    engine.CallAndWait("stopV2Ray");
  }
}
BENCHMARK(BM_ConnectOverhead)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the namespace is per thread.
  if (!qel::testing::EnterPrivateNetns()) {
    std::fprintf(stderr, "needs root for a private network namespace\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
