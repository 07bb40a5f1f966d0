// What the main screen checks once the tunnel is up: the ping to the
// connected server, whether the tunnel carries traffic, and the
// availability of the outside services.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/async/scheduler.h"
#include "app/services/probe/probe_result.h"
#include "app/services/probe/service_probe.h"
#include "app/services/tunnel/inside_tunnel_probe.h"

namespace qel {

class ConnectionController;

class TunnelChecks : public QObject {
  Q_OBJECT
  // An integer over 9, -1 after a failed measurement, or null.
  Q_PROPERTY(QVariant pingMs READ pingValue NOTIFY pingChanged)
  // A list of {"id", "name", "status" ("ok"/"unreachable"), "latencyMs"},
  // or null while a probe runs.
  Q_PROPERTY(QVariant probeResults READ probeResultsValue NOTIFY probeResultsChanged)
  // "loading", "allOk", "partial" or "none".
  Q_PROPERTY(QString probeSummary READ probeSummary NOTIFY probeResultsChanged)

 public:
  static constexpr Millis kPingFast{2000};
  static constexpr Millis kPingSlow{10000};
  static constexpr Millis kReadyWait{8000};
  static constexpr Millis kReadyRetry{400};

  struct Setup {
    InsideTunnelTargets inside;
    std::vector<ProbeTarget> probeTargets;
    Millis probeTimeout;
  };

  // Owned by the controller, whose state it reads.
  TunnelChecks(ConnectionController& controller, Setup setup);
  ~TunnelChecks() override;

  void _startPingTimer();
  void _stopPingTimer();
  void _applyPingMeasurement(int64_t ms);
  QCoro::Task<void> _winAwaitTunnelReadyThenProbe();
  // Ends a running tunnel-ready wait at its next step.
  void endTunnelReadyWait() { awaitingTunnelReady_ = false; }
  QCoro::Task<bool> _winTunnelCarriesTraffic();
  QCoro::Task<void> _runAvailabilityProbe(std::optional<Millis> delay = std::nullopt,
                                          bool force = false);

  // The availability page's refreshed list, shown while the screen is.
  void showRefreshedResults(std::vector<ProbeResult> results);

  std::optional<int64_t> pingMs() const { return pingMs_; }
  bool awaitingTunnelReady() const { return awaitingTunnelReady_; }
  const std::optional<std::vector<ProbeResult>>& probeResults() const { return probeResults_; }

  QVariant pingValue() const;
  QVariant probeResultsValue() const;
  QString probeSummary() const;

 Q_SIGNALS:
  void pingChanged();
  void probeResultsChanged();

 private:
  QCoro::Task<void> _measurePing(uint64_t series);
  void setPing(std::optional<int64_t> ms);
  void setProbeResults(std::optional<std::vector<ProbeResult>> results);
  int verifyCount() const;
  void debugLog(const std::string& tag, const std::string& text) const;

  ConnectionController& controller_;
  const InsideTunnelTargets inside_;
  const std::vector<ProbeTarget> probeTargets_;
  ServiceProbe serviceProbe_;

  std::unique_ptr<Timer> pingTimer_;
  // Which ping series a measurement belongs to; a reply of an older one is
  // dropped.
  uint64_t pingSeries_ = 0;
  std::optional<int64_t> pingMs_;
  bool pingVerified_ = false;
  bool firstPingDiscarded_ = false;
  std::optional<bool> lastPingOk_;
  std::optional<TimePoint> pingFailSince_;
  bool awaitingTunnelReady_ = false;
  std::optional<std::vector<ProbeResult>> probeResults_;
  uint64_t probeGeneration_ = 0;
};

}  // namespace qel
