// The search for a reachable mirror when the backend cannot be reached:
// the stored regular mirrors in order, then the whitelist ones, each asked
// for its health.
#pragma once

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <string>

#include "app/services/async/scheduler.h"

namespace qel {

class BackendAddressStore;
class HttpClient;

enum class MirrorTryResult { switchedRegular, switchedWhitelist, exhausted, noMirrors };

// base + path, built as a URL.
QUrl endpointUrl(const std::string& base, const std::string& path);

class MirrorSweep {
 public:
  // Called with the first healthy mirror, which becomes the base URL.
  using SwitchTo = std::function<void(const std::string& mirror, bool whitelist)>;

  MirrorSweep(HttpClient& http, Millis probeLimit);

  // A caller's abort (its client closed) ends the sweep with
  // RequestAbortedException and switches nothing.
  QCoro::Task<MirrorTryResult> run(BackendAddressStore addresses, SwitchTo switchTo);
  // A plain GET of mirror + "/v1/health" without headers: healthy on 2xx.
  QCoro::Task<bool> probe(std::string mirror);

 private:
  HttpClient& http_;
  Millis probeLimit_;
};

}  // namespace qel
