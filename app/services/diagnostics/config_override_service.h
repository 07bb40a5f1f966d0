// A config that would replace the backend's node config for testing. This
// platform stores none, so the override sheet's choice has no effect.
#pragma once

#include <QCoroTask>

#include <optional>
#include <string>

namespace qel {

class ConfigOverrideService {
 public:
  static ConfigOverrideService& instance();

  QCoro::Task<std::optional<std::string>> get();
  QCoro::Task<void> set(std::string config);
  QCoro::Task<void> clear();

 private:
  ConfigOverrideService() = default;
};

}  // namespace qel
