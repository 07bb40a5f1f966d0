/*
 * Builds the device identity the client sends, and turns it into request headers and the
 * device_info object. Every version text is read from AppInfo, so AppInfo::init must have run
 * first; before that the version parts come out empty.
 */
#include "app/services/api/device_identity.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

#include "app/services/api/app_info.h"

namespace qel {

DeviceIdentity DeviceIdentity::make(const std::string& productLabel) {
  DeviceIdentity identity;
  identity.osVersion = osVersionText();
  identity.model = "PC";
  identity.vendor = "Windows";
  identity.name = "PC";
  identity.userAgent = productLabel + "/" + AppInfo::version() + " (PC/Windows)";
  // Hashing an empty byte array gives the same 64-hex-digit digest on every machine.
  identity.fingerprint =
      QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex().toStdString();
  return identity;
}

std::string osVersionText() { return QSysInfo::prettyProductName().toStdString(); }

HttpHeaders identityHeaders(const DeviceIdentity& identity, const std::optional<std::string>& token,
                            bool withContentType) {
  HttpHeaders headers;
  if (withContentType) headers.emplace_back("Content-Type", "application/json");
  // Only a given token adds the header; with nullopt the request goes out without authorization.
  if (token) headers.emplace_back("Authorization", QByteArray::fromStdString("Bearer " + *token));
  headers.emplace_back("X-Device-Fingerprint", QByteArray::fromStdString(identity.fingerprint));
  headers.emplace_back("X-Device-OS", "Windows");
  headers.emplace_back("X-APP-Version", QByteArray::fromStdString(AppInfo::fullVersion()));
  if (!identity.userAgent.empty())
    headers.emplace_back("User-Agent", QByteArray::fromStdString(identity.userAgent));
  if (!identity.name.empty())
    headers.emplace_back("X-Device-Name", QByteArray::fromStdString(identity.name));
  return headers;
}

nlohmann::ordered_json deviceInfo(const std::optional<DeviceIdentity>& identity) {
  // Without an identity, a default-constructed one is read instead, so model, vendor and name go
  // out as empty texts while version, locale and timezone are still filled.
  const DeviceIdentity none;
  const DeviceIdentity& id = identity ? *identity : none;
  nlohmann::ordered_json info;
  info["app_version"] = AppInfo::fullVersion();
  info["os_name"] = "windows";
  info["os_version"] = osVersionText();
  info["device_model"] = id.model;
  info["device_vendor"] = id.vendor;
  info["device_name"] = id.name;
  info["locale"] = QLocale::system().name().toStdString();
  info["timezone"] = QTimeZone::systemTimeZoneId().toStdString();
  return info;
}

}  // namespace qel
