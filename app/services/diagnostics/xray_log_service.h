// The runtime's own log as the debug screen and the log upload read it.
// This platform keeps none.
#pragma once

#include <QCoroTask>

#include <string>
#include <vector>

namespace qel {

class XrayLogService {
 public:
  static XrayLogService& instance();

  QCoro::Task<std::vector<std::string>> getLogs();
  QCoro::Task<void> clear();

 private:
  XrayLogService() = default;
};

}  // namespace qel
