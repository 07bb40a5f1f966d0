#pragma once

#include <filesystem>
#include <string>

#include "engine/os/registry.h"

namespace qel::host {

constexpr char kCryptographyKey[] = "SOFTWARE\\Microsoft\\Cryptography";
constexpr char kMachineGuidValue[] = "MachineGuid";

// The machine GUID from the registry stand-in; when it holds none, one
// derived from the machine id file, so that the machine id itself never
// leaves the machine. "" when neither gives one, or the value is not a
// plain string, or it would not fit the 128-unit buffer with its null.
std::string ReadMachineGuid(const tarn::os::Registry& registry,
                            const std::filesystem::path& machine_id_file = "/etc/machine-id");

// An application-specific id from a 32-hex-digit machine id (HMAC-SHA256
// keyed by the machine id over this program's id, as version-4 GUID text).
std::string DeriveMachineGuid(const std::string& machine_id_hex);

}  // namespace qel::host
