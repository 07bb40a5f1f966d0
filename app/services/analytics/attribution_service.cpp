/*
 * A process-wide singleton whose hooks take their arguments and return without doing anything.
 */
#include "app/services/analytics/attribution_service.h"

namespace qel {

AttributionService& AttributionService::instance() {
  // A function-local static, created on first use and initialised thread-safely.
  static AttributionService service;
  return service;
}

void AttributionService::logRegistration(const std::string&) {}

void AttributionService::onConnected() {}

void AttributionService::onDisconnected(const std::string&, int64_t, int64_t, int64_t) {}

void AttributionService::onUserId(const std::string&) {}

}  // namespace qel
