// Watches one running tunnel: a health check every 15 s, a diagnosis that
// tells a dead node from a dead or filtered network, fail-over to backup
// nodes, and stall, sleep, reconnect and death reports. Owned through a
// shared pointer so that its running checks keep it alive; it shares the
// analytics service with its owner, and sends reports without waiting for
// them, so a backend that never answers cannot hold up supervision. Once
// stopped it checks, reports, switches and tears down nothing more; only
// the diagnosis whose replacement gave up still sends its report.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/analytics/analytics_service.h"
#include "app/services/async/scheduler.h"
#include "app/services/tunnel/inside_tunnel_probe.h"
#include "app/services/tunnel/node_entry.h"

namespace qel {

// Where the monitor looks; tests point them at their own namespace.
struct TunnelMonitorTargets {
  InsideTunnelTargets inside;
  std::string foreignUrl = "https://www.gstatic.com/generate_204";
  std::string domesticUrl = "https://yandex.ru/";
};

class WindowsTunnelMonitor : public std::enable_shared_from_this<WindowsTunnelMonitor> {
 public:
  using RefetchBackups = std::function<QCoro::Task<std::vector<NodeEntry>>()>;
  // True when the engine runs the given config.
  using SwitchServer = std::function<QCoro::Task<bool>(std::string config)>;
  using OnTeardown = std::function<QCoro::Task<void>(std::string reason)>;
  // The give-up of a replacement that found no node to bring up after the
  // running one was stopped.
  static constexpr const char* kNoReachableServer = "no_reachable_server";

  static std::shared_ptr<WindowsTunnelMonitor> create(std::shared_ptr<AnalyticsService> analytics,
                                                      std::vector<NodeEntry> backups,
                                                      RefetchBackups refetchBackups,
                                                      SwitchServer switchServer,
                                                      OnTeardown onTeardown, std::string sessionId,
                                                      TunnelMonitorTargets targets = {});

  void start();
  void stop();
  // The byte totals of every status event.
  void onTraffic(int64_t download, int64_t upload);

  int verifyCount() const { return verifyCount_; }
  // The running node first, then its backups.
  const std::vector<NodeEntry>& backups() const { return backups_; }
  const std::string& lastHealth() const { return lastHealth_; }
  bool waiting() const { return waiting_; }
  // A node replacement runs (between the diagnosis and the adopted node or
  // its end without one).
  bool replacing() const { return replacing_; }
  bool stopped() const { return stopped_; }

 private:
  WindowsTunnelMonitor(std::shared_ptr<AnalyticsService> analytics, std::vector<NodeEntry> backups,
                       RefetchBackups refetchBackups, SwitchServer switchServer,
                       OnTeardown onTeardown, std::string sessionId, TunnelMonitorTargets targets);

  struct Verdict {
    std::string internet;
    std::string tunnel;
    std::string action;
  };

  QCoro::Task<void> _runHealthCheck();
  QCoro::Task<bool> _probeInsideTunnel();
  QCoro::Task<void> _runDiagnostics();
  QCoro::Task<void> _runWaitingLoop();
  QCoro::Task<void> _onInternetRestored();
  QCoro::Task<std::optional<std::string>> _performServerReplace(std::string previousNodeId);
  // None when the switch was not made (rate limit or stopped monitor).
  QCoro::Task<std::optional<bool>> _trySwitch(std::string config);
  // Stops for good and hands the tunnel back to the owner.
  QCoro::Task<void> _giveUp(std::string reason);
  void _adoptActive(const NodeEntry& node, const std::vector<NodeEntry>& freshList);
  QCoro::Task<std::vector<NodeEntry>> _refetch();
  void _emitReconnect(int attempt, std::string previousNodeId, int64_t bytesIn, int64_t bytesOut,
                      int64_t uptimeMs);
  void _detectWake();
  QCoro::Task<void> _checkWatchers();

  QCoro::Task<bool> outside(std::string url);
  void report(std::string trigger, std::string nodeId, std::string previousNodeId, Verdict verdict,
              bool serverChanged, int64_t durationMs, Json details);
  // Stopped by the owner rather than by the give-up, which leaves the
  // diagnosis that led to it still to be reported.
  bool stoppedByOwner() const { return stopped_ && !gaveUp_; }
  // Sends a report without waiting for it; nothing once stopped by the owner.
  void send(const std::function<QCoro::Task<void>(AnalyticsService&)>& track);
  // After a probe: "PASS"/"FAIL" and the pass streak.
  void recordProbe(bool passed, bool checkPassed);
  std::string currentNodeId() const;
  TimePoint now() const { return Scheduler::current().now(); }

  const std::shared_ptr<AnalyticsService> analytics_;
  const std::string sessionId_;
  std::vector<NodeEntry> backups_;
  const SwitchServer switchServer_;
  const RefetchBackups refetchBackups_;
  const OnTeardown onTeardown_;
  const TunnelMonitorTargets targets_;
  const Millis checkInterval_{15000};
  std::vector<TimePoint> switchAttempts_;
  bool diagnosticsRunning_ = false;
  bool replacing_ = false;
  bool warmupDone_ = false;
  int failCount_ = 0;
  int64_t lastDownlinkBytes_ = -1;
  bool waiting_ = false;
  bool stallReported_ = false;
  bool deathReported_ = false;
  std::optional<TimePoint> lastTickAt_;
  std::optional<TimePoint> lastReconnectAt_;
  std::string lastReconnectReason_;
  int lastReconnectAttempt_ = 0;
  bool reconnectDeadReported_ = false;
  std::unique_ptr<Timer> timer_;
  bool checkRunning_ = false;
  bool stopped_ = false;
  bool gaveUp_ = false;
  std::string lastHealth_ = "NEVER_RAN";
  int verifyCount_ = 0;
  std::optional<TimePoint> lastTrafficAt_;
  std::optional<TimePoint> activeSince_;
  int64_t downlinkTotal_ = 0;
  int64_t uplinkTotal_ = 0;
};

}  // namespace qel
