/*
 * Gives the machine GUID: the registry value when one exists, checked to be a string that fits, or
 * else a version-4 style GUID derived by HMAC-SHA256 from the 32-hex-digit machine id file.
 */
#include "host/machine_guid.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QString>

#include <fstream>

namespace qel::host {
namespace {

// This program's fixed id for the derivation; not a secret.
constexpr char kApplicationId[] = "6f1c2a9e4b7d4e0c8a35d2b1f09e7c43";
constexpr size_t kMaxGuidUnits = 127;  // 256-byte buffer of UTF-16 with its null

}  // namespace

std::string DeriveMachineGuid(const std::string& machine_id_hex) {
  const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(machine_id_hex));
  // Both checks are needed: fromHex skips characters that are not hex digits, so 32 characters
  // yield 16 bytes only when every one is a hex digit.
  if (machine_id_hex.size() != 32 || key.size() != 16) return {};
  QByteArray digest = QMessageAuthenticationCode::hash(
      QByteArray::fromHex(kApplicationId), key, QCryptographicHash::Sha256);
  digest.truncate(16);
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, as version-4 GUID text
  // requires.
  digest[6] = char((digest[6] & 0x0F) | 0x40);
  digest[8] = char((digest[8] & 0x3F) | 0x80);
  const std::string hex = digest.toHex().toStdString();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string ReadMachineGuid(const tarn::os::Registry& registry,
                            const std::filesystem::path& machine_id_file) {
  const auto value =
      registry.Read(tarn::os::Hive::kLocalMachine, kCryptographyKey, kMachineGuidValue);
  if (value) {
    const auto* text = std::get_if<std::string>(&*value);
    if (text == nullptr) return {};
    // Counted in UTF-16 units, the same units as the limit.
    if (QString::fromStdString(*text).size() > qsizetype(kMaxGuidUnits)) return {};
    return *text;
  }
  std::ifstream file(machine_id_file);
  std::string machine_id;
  if (!(file >> machine_id)) return {};
  return DeriveMachineGuid(machine_id);
}

}  // namespace qel::host
