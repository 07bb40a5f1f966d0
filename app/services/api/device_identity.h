// What the backend client tells the backend about this device: the
// identity headers of every request and the "device_info" of connection
// requests.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/services/net/http_client.h"

namespace qel {

struct DeviceIdentity {
  std::string fingerprint;
  std::string osVersion;
  std::string model;
  std::string vendor;
  std::string name;
  std::string userAgent;

  // The identity of this device for the given product label. The
  // fingerprint is the SHA-256 of an empty text: the same on every machine,
  // so no machine identifier leaves it.
  static DeviceIdentity make(const std::string& productLabel);
};

// The operating system's version text.
std::string osVersionText();

// In this order: Content-Type (unless left out), Authorization (with a
// token), X-Device-Fingerprint, X-Device-OS, X-APP-Version, User-Agent and
// X-Device-Name (each when not empty).
HttpHeaders identityHeaders(const DeviceIdentity& identity, const std::optional<std::string>& token,
                            bool withContentType = true);

// "app_version", "os_name", "os_version", "device_model", "device_vendor",
// "device_name", "locale", "timezone". The device fields are empty while
// the client has not filled its identity.
nlohmann::ordered_json deviceInfo(const std::optional<DeviceIdentity>& identity);

}  // namespace qel
