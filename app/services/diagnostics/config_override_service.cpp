/*
 * Gives one process-wide instance, created on first use and never destroyed, whose get always
 * yields none and whose set and clear finish without storing anything.
 */
#include "app/services/diagnostics/config_override_service.h"

namespace qel {

ConfigOverrideService& ConfigOverrideService::instance() {
  static ConfigOverrideService* service = new ConfigOverrideService();
  return *service;
}

QCoro::Task<std::optional<std::string>> ConfigOverrideService::get() { co_return std::nullopt; }

QCoro::Task<void> ConfigOverrideService::set(std::string) { co_return; }

QCoro::Task<void> ConfigOverrideService::clear() { co_return; }

}  // namespace qel
