// A 100 MiB installer from the loopback backend over TLS, two ways:
//   Loopback: the streamed transfer alone, every piece dropped;
//   Updater:  the updater's whole download: written piece by piece into
//             the updates folder and hashed, then verified and "launched"
//             by a launcher that only records.
// The goals: the updater runs at least half as fast as the transfer alone,
// and the process's resident memory grows by at most a few MiB during the
// download (counter rss_growth_MiB, the largest growth seen at any piece).
#include <QCoreApplication>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "app/services/net/http_client.h"
#include "app/services/update/windows_updater.h"
#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"
#include "update_download/update_download.h"

namespace {

using namespace qel;
using namespace qel::testing;

constexpr std::size_t kSize = 100 * kMiB;

// Resident memory of this process in bytes.
double residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// One server and one payload for every run.
struct Rig {
  Rig() {
    std::string bytes = payload(kSize);
    sha = sha256Hex(bytes);
    backend.server().serveFile("/dl/big.exe", {.bytes = std::move(bytes)});
  }
  TrustedBackend backend;
  QString sha;
};

Rig& rig() {
  static Rig instance;
  return instance;
}

QCoro::Task<std::size_t> drain(QUrl url) {
  HttpClient client;
  HttpRequest request;
  request.url = url;
  HttpStream stream = co_await client.stream(request);
  std::size_t total = 0;
  while (auto piece = co_await stream.next()) total += std::size_t(piece->size());
  co_return total;
}

void Loopback(benchmark::State& state) {
  const QUrl url = rig().backend.url("/dl/big.exe");
  for (auto _ : state) {
    if (Await(drain(url), 600000) != kSize) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kSize));
}

void Updater(benchmark::State& state) {
  const QString url = rig().backend.url("/dl/big.exe");
  double growth = 0;
  TempDir temp;
  UpdaterRig updaterRig(temp);
  for (auto _ : state) {
    state.PauseTiming();
    auto updater = updaterRig.make();
    const double start = residentBytes();
    // Sampled every 4 MiB: reading /proc on every piece would be the slowest part.
    qint64 sampledAt = 0;
    QObject::connect(updater.get(), &WindowsUpdater::stateChanged, [&] {
      const qint64 received = updater->state().receivedBytes;
      if (received - sampledAt < qint64(4 * kMiB) && received != qint64(kSize)) return;
      sampledAt = received;
      growth = std::max(growth, residentBytes() - start);
    });
    state.ResumeTiming();
    const bool launched = Await(updater->run([]() -> QCoro::Task<void> { co_return; }, rig().sha, url, std::nullopt),
                                600000);
    if (!launched || updater->state().receivedBytes != qint64(kSize)) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kSize));
  state.counters["rss_growth_MiB"] = growth / double(kMiB);
}

BENCHMARK(Loopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Updater)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  EnsureApplication();
  benchmark::Initialize(&argc, argv);
  rig();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
