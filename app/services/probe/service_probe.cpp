/*
 * Probes each target with one GET through a client that belongs to the run. A status of 200–499
 * counts as reachable; any other status, or any thrown exception, counts as unreachable. probeAll
 * makes a shared Run that copies the targets and timeout, records it weakly in runs_, and returns
 * the coroutine that walks the targets in batches of kBatchSize. The coroutines own the Run, so a
 * run can finish after the ServiceProbe is gone. dispose() marks and closes each living run, and a
 * run started after dispose() is closed from its start.
 */
#include "app/services/probe/service_probe.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/net/http_client.h"

namespace qel {

// One run with a client of its own: its connections go when it ends, as
// the next run comes after the tunnel has changed and goes out by another
// road. Kept open on one lasting client, every later run's fresh TLS
// connections would each leave some state with the connection cache.
struct ServiceProbe::Run {
  Run(const std::vector<ProbeTarget>& t, Millis limit, DebugLogService& journal)
      : targets(t), timeout(limit), log(journal) {}

  std::vector<ProbeTarget> targets;
  Millis timeout;
  // A reference, so the DebugLogService must outlive every run.
  DebugLogService& log;
  HttpClient client;
  // Set by dispose(): the owner hears nothing more.
  bool disposed = false;
};

namespace {

constexpr const char* kLogMethod = "PROBE";

QCoro::Task<ProbeResult> probeOne(std::shared_ptr<ServiceProbe::Run> run, ProbeTarget target) {
  QElapsedTimer stopwatch;
  stopwatch.start();
  try {
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(target.url), QUrl::StrictMode);
    request.headers = {{"User-Agent", "qel-probe/1"}};
    request.timeout = run->timeout;
    const HttpResponse response = co_await run->client.send(std::move(request));
    const int64_t elapsed = stopwatch.elapsed();
    // Any answer up to 499 counts, so a 403 or 404 still shows the service was reached; a 5xx or a
    // status below 200 does not.
    const bool reachable = response.status >= 200 && response.status <= 499;
    run->log.log(kLogMethod, target.id + (reachable ? " ok" : " unreachable"), response.status, elapsed);
    ProbeResult result{target, reachable ? ProbeStatus::ok : ProbeStatus::unreachable, std::nullopt};
    // Latency is kept only for a reachable result: a 503 after 120 ms gives unreachable with no
    // latency.
    if (reachable) result.latencyMs = elapsed;
    co_return result;
  } catch (const std::exception& error) {
    const int64_t elapsed = stopwatch.elapsed();
    consoleLine("[ServiceProbe] " + target.id + " failed: " + error.what());
    run->log.log(kLogMethod, target.id + " unreachable", std::nullopt, elapsed, error.what());
  }
  // Reached only through the catch, since the try block always co_returns.
  co_return ProbeResult{target, ProbeStatus::unreachable, std::nullopt};
}

QCoro::Task<std::vector<ProbeResult>> probeAllOf(std::shared_ptr<ServiceProbe::Run> run,
                                                 ServiceProbe::Progress onProgress) {
  QElapsedTimer stopwatch;
  stopwatch.start();
  run->log.log(kLogMethod, "start targets=" + std::to_string(run->targets.size()));
  std::vector<ProbeResult> results;
  for (size_t first = 0; first < run->targets.size(); first += ServiceProbe::kBatchSize) {
    const size_t end = std::min(first + ServiceProbe::kBatchSize, run->targets.size());
    std::vector<QCoro::Task<ProbeResult>> batch;  // tasks start as they are made
    // Every task of a batch is created before any is awaited, so up to four requests run at once.
    // Awaiting them in order keeps the results in target order.
    for (size_t i = first; i < end; ++i) batch.push_back(probeOne(run, run->targets[i]));
    for (auto& probing : batch) results.push_back(co_await std::move(probing));
    // Progress receives the cumulative list: for seven targets, 4 results after the first batch
    // and 7 after the second. A disposed run stays silent but still finishes.
    if (onProgress && !run->disposed) onProgress(results);
  }
  // Counts only ok results for the closing log line, for example "done ok=5/7".
  const auto ok = std::count_if(results.begin(), results.end(),
                                [](const ProbeResult& r) { return r.status == ProbeStatus::ok; });
  run->log.log(kLogMethod, "done ok=" + std::to_string(ok) + "/" + std::to_string(results.size()) +
                               " totalMs=" + std::to_string(stopwatch.elapsed()));
  co_return results;
}

}  // namespace

ServiceProbe::ServiceProbe(std::vector<ProbeTarget> targets, Millis timeout, DebugLogService* log)
    : targets_(std::move(targets)), timeout_(timeout), log_(log ? *log : DebugLogService::instance()) {}

ServiceProbe::~ServiceProbe() { dispose(); }

QCoro::Task<std::vector<ProbeResult>> ServiceProbe::probeAll(Progress onProgress) {
  auto run = std::make_shared<Run>(targets_, timeout_, log_);
  // A probe that is already disposed hands out runs that are closed from the start.
  if (disposed_) close(*run);
  // Drops the entries of runs that have ended, so runs_ does not grow with every call.
  std::erase_if(runs_, [](const std::weak_ptr<Run>& running) { return running.expired(); });
  runs_.push_back(run);
  // The run moves into the coroutine, which becomes its lasting owner; runs_ holds only a weak
  // reference.
  return probeAllOf(std::move(run), std::move(onProgress));
}

void ServiceProbe::close(Run& run) {
  run.disposed = true;
  run.client.close();
}

void ServiceProbe::dispose() {
  // Set first, so that a probeAll after this starts its run closed.
  disposed_ = true;
  for (const std::weak_ptr<Run>& running : runs_)
    if (const auto run = running.lock()) close(*run);
  // The runs are forgotten here, but each still finishes under its own shared ownership.
  runs_.clear();
}

}  // namespace qel
