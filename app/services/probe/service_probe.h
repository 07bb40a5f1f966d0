// One HTTPS GET to each outside service, in batches of four, each answer
// classified as reachable or not. A run never fails: whatever goes wrong
// with a target makes it unreachable. The probe's own client keeps no
// cookies, so nothing a service sets survives to the next request.
#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/probe/probe_result.h"

namespace qel {

class DebugLogService;
class HttpClient;

class ServiceProbe {
 public:
  static constexpr size_t kBatchSize = 4;
  static constexpr Millis kTimeout{3000};

  using Progress = std::function<void(const std::vector<ProbeResult>&)>;

  // The application probes probeTargets(); tests give loopback targets.
  explicit ServiceProbe(std::vector<ProbeTarget> targets = probeTargets(),
                        Millis timeout = kTimeout,
                        DebugLogService* log = nullptr);
  ~ServiceProbe();
  ServiceProbe(const ServiceProbe&) = delete;
  ServiceProbe& operator=(const ServiceProbe&) = delete;

  // The results in target order. `onProgress` hears all results so far
  // after each batch. A run outlives the probe object: it ends unreachable
  // once its client is closed. Each run keeps its connections only while
  // it runs.
  QCoro::Task<std::vector<ProbeResult>> probeAll(Progress onProgress = {});
  // Closes the clients of the running runs and of any later one; their
  // requests end unreachable, and they report no more progress.
  void dispose();

  struct Run;

 private:
  static void close(Run& run);

  std::vector<ProbeTarget> targets_;
  Millis timeout_;
  DebugLogService& log_;
  bool disposed_ = false;
  std::vector<std::weak_ptr<Run>> runs_;
};

}  // namespace qel
