/*
 * Looks for a working backend mirror. run reads both stored lists and probes the regular mirrors
 * in order, then the whitelist ones. It calls switchTo on the first mirror whose health check
 * answers with a 2xx status. Each step is written to the console and to the MIRROR debug log with
 * elapsed times.
 */
#include "app/services/api/mirror_sweep.h"

#include <QElapsedTimer>

#include "app/services/api/api_errors.h"
#include "app/services/api/backend_address_store.h"
#include "app/services/console/console_line.h"
#include "app/services/debug_log/debug_log_service.h"
#include "app/services/net/http_client.h"

namespace qel {
namespace {

void mirrorEntry(const std::string& text, std::optional<int64_t> status = std::nullopt,
                 std::optional<std::string> error = std::nullopt) {
  DebugLogService::instance().log("MIRROR", text, status, std::nullopt, std::move(error));
}

}  // namespace

QUrl endpointUrl(const std::string& base, const std::string& path) {
  QUrl url(QString::fromStdString(base));
  url.setPath(url.path() + QString::fromStdString(path));
  return url;
}

MirrorSweep::MirrorSweep(HttpClient& http, Millis probeLimit) : http_(http), probeLimit_(probeLimit) {}

QCoro::Task<MirrorTryResult> MirrorSweep::run(BackendAddressStore addresses, SwitchTo switchTo) {
  QElapsedTimer watch;
  watch.start();
  // Captures the timer by reference, so each result entry reports the elapsed milliseconds of the
  // whole sweep.
  const auto total = [&] { return " totalMs=" + std::to_string(watch.elapsed()); };
  const MirrorList regular = addresses.regularMirrors();
  const MirrorList whitelist = addresses.whitelistMirrors();
  const std::string counts =
      "regular=" + std::to_string(regular.size()) + " whitelist=" + std::to_string(whitelist.size());
  consoleLine("[API] Mirror fallback start: " + counts);
  mirrorEntry("sweepStart " + counts);
  // No mirrors at all is its own result, which marks the failure as transient rather than a block.
  if (regular.empty() && whitelist.empty()) {
    consoleLine("[API] No mirrors configured — transient failure, not a block");
    mirrorEntry("result=noMirrors" + total());
    co_return MirrorTryResult::noMirrors;
  }
  for (const std::string& mirror : regular) {
    const bool healthy = co_await probe(mirror);
    if (!healthy) continue;
    // The first healthy mirror wins and later ones are not probed; false marks it as a regular
    // mirror.
    switchTo(mirror, false);
    mirrorEntry("result=switchedRegular to=" + mirror + total());
    co_return MirrorTryResult::switchedRegular;
  }
  for (const std::string& mirror : whitelist) {
    const bool healthy = co_await probe(mirror);
    if (!healthy) continue;
    switchTo(mirror, true);
    mirrorEntry("result=switchedWhitelist to=" + mirror + total());
    co_return MirrorTryResult::switchedWhitelist;
  }
  consoleLine("[API] All mirrors failed");
  mirrorEntry("result=exhausted" + total());
  co_return MirrorTryResult::exhausted;
}

QCoro::Task<bool> MirrorSweep::probe(std::string mirror) {
  QElapsedTimer watch;
  watch.start();
  HttpRequest request;
  request.url = endpointUrl(mirror, "/v1/health");
  request.timeout = probeLimit_;
  std::exception_ptr error;
  try {
    const HttpResponse reply = co_await http_.send(std::move(request));
    // Any reply counts as an answer, but only 200 to 299 counts as healthy; e.g. a 503 moves the
    // sweep on to the next mirror.
    const bool healthy = reply.status >= 200 && reply.status <= 299;
    consoleLine(healthy ? "[API] Mirror OK: " + mirror
                        : "[API] Mirror " + mirror + " responded " + std::to_string(reply.status));
    mirrorEntry("probe " + mirror + " -> " + (healthy ? "ok" : "fail") + " ms=" + std::to_string(watch.elapsed()),
                reply.status);
    co_return healthy;
  } catch (...) {
    error = std::current_exception();
  }
  // An aborted request is rethrown, which ends the whole sweep without a switch; any other
  // failure, a timeout after probeLimit_ included, is logged and counts as unhealthy.
  if (isRequestAborted(error)) std::rethrow_exception(error);
  const std::string text = errorText(error);
  consoleLine("[API] Mirror " + mirror + " probe failed: " + text);
  mirrorEntry("probe " + mirror + " -> fail ms=" + std::to_string(watch.elapsed()), std::nullopt, text);
  co_return false;
}

}  // namespace qel
