/*
 * Process-wide instance whose log read always answers an empty list and whose clear does nothing.
 */
#include "app/services/diagnostics/xray_log_service.h"

namespace qel {

XrayLogService& XrayLogService::instance() {
  static XrayLogService* service = new XrayLogService();
  return *service;
}

QCoro::Task<std::vector<std::string>> XrayLogService::getLogs() { co_return {}; }

QCoro::Task<void> XrayLogService::clear() { co_return; }

}  // namespace qel
