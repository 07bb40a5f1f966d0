/*
 * Answers what the host knows of the active node: the id comes from the host's "getSession" reply,
 * and the config is always none.
 */
#include "app/services/diagnostics/xray_config_service.h"

namespace qel {

XrayConfigService& XrayConfigService::instance() {
  static XrayConfigService* service = new XrayConfigService();
  return *service;
}

QCoro::Task<std::optional<std::string>> XrayConfigService::getActiveNodeId() {
  std::string method = "getSession";
  const auto session = co_await host_.query(std::move(method));
  std::optional<std::string> nodeId;
  // A missing session, a missing key, a value that is not a string, or an empty string each leaves
  // the answer as none.
  const uie::EncodableValue* value = session ? session->Find("node_id") : nullptr;
  const auto* text = value ? value->get_if<std::string>() : nullptr;
  if (text != nullptr && !text->empty()) nodeId = *text;
  co_return nodeId;
}

QCoro::Task<std::optional<std::string>> XrayConfigService::getActiveConfig() {
  co_return std::nullopt;
}

}  // namespace qel
