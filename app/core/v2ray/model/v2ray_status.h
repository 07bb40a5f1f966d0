// One status event of the tunnel engine, decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "uiengine/encodable_value.h"

namespace qel {

struct V2RayStatus {
  std::string duration = "00:00:00";
  int64_t uploadSpeed = 0;    // bytes in the engine's last interval of about a second
  int64_t downloadSpeed = 0;
  int64_t upload = 0;         // totals in bytes
  int64_t download = 0;
  std::string state = "DISCONNECTED";

  bool operator==(const V2RayStatus&) const = default;

  // No value for a null event or a list shorter than six; throws
  // std::invalid_argument for an event that is not a list.
  static std::optional<V2RayStatus> fromEvent(const uie::EncodableValue& event);
};

// The text form of a channel value, as a status element is read.
std::string textForm(const uie::EncodableValue& value);

}  // namespace qel
