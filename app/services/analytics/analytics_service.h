// Application and tunnel events as analytics records, each sent to the
// backend on its own. A track call prints its console line, then sends; it
// never throws and never waits for more than the one request. Payloads
// carry node ids only, never a node's configuration.
#pragma once

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

#include "app/services/api/reply_reader.h"

namespace qel {

class ApiClient;

class AnalyticsService {
 public:
  explicit AnalyticsService(ApiClient& client);

  // Set by the main screen while a tunnel session exists; every event sent
  // meanwhile carries it as the last key of its "data".
  std::optional<std::string> sessionId;

  QCoro::Task<void> trackAppOpened();
  QCoro::Task<void> trackConnected(std::string nodeId);
  // A missing node id is sent as null.
  QCoro::Task<void> trackDisconnected(std::string reason, int64_t durationMs, int64_t bytesIn,
                                      int64_t bytesOut, std::optional<std::string> nodeId);
  QCoro::Task<void> trackTunnelConnected(std::string nodeId, int64_t connectionTimeMs);
  // A missing node id is left out.
  QCoro::Task<void> trackTunnelDisconnected(std::string reason, int64_t durationMs,
                                            int64_t bytesIn, int64_t bytesOut,
                                            std::optional<std::string> nodeId);

  // The tunnel monitor's six reports.
  QCoro::Task<void> trackTunnelReconnect(std::string previousNodeId, int backupAttempt,
                                         int64_t uptimeMs, int64_t bytesInAtReconnect,
                                         int64_t bytesOutAtReconnect);
  QCoro::Task<void> trackTunnelReconnectDead(std::string reconnectReason, std::string nodeId,
                                             int backupAttempt);
  QCoro::Task<void> trackTunnelTrafficStall(int64_t sinceLastTrafficMs, std::string nodeId,
                                            std::string healthCheckLastResult);
  QCoro::Task<void> trackTunnelDeathTimeout(int64_t sinceLastTrafficMs, std::string nodeId,
                                            std::string healthCheckLastResult);
  QCoro::Task<void> trackTunnelWake(int64_t sleepDurationMs);
  // The caller's map is sent as it is.
  QCoro::Task<void> trackTunnelReport(Json report);

 private:
  // The map sent as "event": "type", "timestamp", "appVersion", "osName",
  // "osVersion", "deviceName", "data".
  Json envelope(const std::string& name, const Json& payload);
  QCoro::Task<void> send(std::string consoleLine, std::string name, Json payload);

  ApiClient& client_;
};

}  // namespace qel
