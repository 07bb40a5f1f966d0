// A 100 MiB installer from the loopback backend over TLS, two ways, run by
// run in turn (the order swapped every round), so a change of the machine's
// load meets both alike:
//   transfer: the streamed transfer alone, every piece dropped;
//   updater:  the updater's whole download: written piece by piece into
//             the updates folder and hashed, then verified and "launched"
//             by a launcher that only records.
// The goals: the updater runs at least 0.9 x as fast as the transfer alone
// (counter ratio, the median of the rounds' own ratios), and the process's
// resident memory grows by at most a few MiB during the download (counter
// rss_growth_MiB, the largest growth seen at any piece).
#include <QCoreApplication>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The transfer alone, in milliseconds; none when it came short.
std::optional<double> timeTransfer(const QUrl& url) {
  const auto start = Clock::now();
  if (Await(drain(url), 600000) != kSize) return std::nullopt;
  return millisSince(start);
}

// The updater's whole download, in milliseconds, and the largest growth of
// resident memory seen meanwhile into `growth`; none when it failed.
std::optional<double> timeUpdater(UpdaterRig& updaterRig, const QString& url, double& growth) {
  auto updater = updaterRig.make();
  const double before = residentBytes();
  // Sampled every 4 MiB: reading /proc on every piece would be the slowest part.
  qint64 sampledAt = 0;
  QObject::connect(updater.get(), &WindowsUpdater::stateChanged, [&] {
    const qint64 received = updater->state().receivedBytes;
    if (received - sampledAt < qint64(4 * kMiB) && received != qint64(kSize)) return;
    sampledAt = received;
    growth = std::max(growth, residentBytes() - before);
  });
  const auto start = Clock::now();
  const bool launched =
      Await(updater->run([]() -> QCoro::Task<void> { co_return; }, rig().sha, url, std::nullopt), 600000);
  if (!launched || updater->state().receivedBytes != qint64(kSize)) return std::nullopt;
  return millisSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

constexpr int kRounds = 10;

void UpdaterAgainstTransfer(benchmark::State& state) {
  const QString url = rig().backend.url("/dl/big.exe");
  TempDir temp;
  UpdaterRig updaterRig(temp);
  std::vector<double> transfer, updater, ratios;
  double growth = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::optional<double> transferMs, updaterMs;
      for (const bool transferNow : {round % 2 == 0, round % 2 != 0}) {
        if (transferNow) transferMs = timeTransfer(QUrl(url));
        else updaterMs = timeUpdater(updaterRig, url, growth);
      }
      if (!transferMs) return state.SkipWithError("short transfer");
      if (!updaterMs) return state.SkipWithError("the download failed");
      transfer.push_back(*transferMs);
      updater.push_back(*updaterMs);
      ratios.push_back(*transferMs / *updaterMs);
      std::printf("round %d (%s first): transfer %.0f ms, updater %.0f ms, ratio %.2f\n", round + 1,
                  round % 2 == 0 ? "transfer" : "updater", *transferMs, *updaterMs, ratios.back());
    }
  }
  const double toMiBps = double(kSize) / double(kMiB) * 1000;
  state.counters["transfer_MiBps"] = toMiBps / median(transfer);
  state.counters["updater_MiBps"] = toMiBps / median(updater);
  state.counters["ratio"] = median(ratios);
  state.counters["rss_growth_MiB"] = growth / double(kMiB);
  std::printf("100 MiB over loopback TLS, median of %d rounds: transfer %.0f MiB/s, updater %.0f MiB/s; "
              "the updater at %.2f x the transfer (goal: at least 0.9); resident memory grew at most "
              "%.1f MiB during a download (goal: a few MiB)\n",
              kRounds, toMiBps / median(transfer), toMiBps / median(updater), median(ratios),
              growth / double(kMiB));
}

BENCHMARK(UpdaterAgainstTransfer)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  EnsureApplication();
  benchmark::Initialize(&argc, argv);
  rig();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
