#include "engine/state_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "engine/os/folders.h"
#include "engine/os/private_files.h"
#include "engine/os/trust.h"

namespace tarn {
namespace {

void StateLog(LogBuffer* log, const std::string& message) {
  if (log) log->Add("plugin", "state dir: " + message);
}

bool OwnFolder(const std::filesystem::path& folder, LogBuffer* log) {
  const os::PrivateFolder result = os::EnsurePrivateFolder(folder);
  if (result.closed_from) {
    char mode[8] = {};
    std::snprintf(mode, sizeof mode, "%04o", *result.closed_from);
    StateLog(log, folder.string() + " was open to others (mode " + mode + "); closed to 0700");
  }
  if (!result.ok) StateLog(log, "refused: " + folder.string() + " " + result.fault);
  return result.ok;
}

}  // namespace

std::optional<std::filesystem::path> StateDir(LogBuffer* log) {
  const auto base = os::LocalAppDataFolder();
  if (!base) {
    StateLog(log, "refused: the local application data folder is unknown");
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(*base, error);
  if (error) {
    StateLog(log, "refused: " + base->string() + " cannot be made: " + error.message());
    return std::nullopt;
  }
  // Whoever can change a folder above it could swap the state folder.
  if (const auto untrusted = os::FirstUntrustedOnPath(*base)) {
    StateLog(log, "refused: " + untrusted->first.string() + " " + untrusted->second);
    return std::nullopt;
  }
  const auto qel = *base / "QEL";
  const auto tunnel = qel / "tunnel";
  if (!OwnFolder(qel, log) || !OwnFolder(tunnel, log)) return std::nullopt;
  return tunnel;
}

bool ClearOwnFileName(const std::filesystem::path& file, LogBuffer* log) {
  const auto foreign = os::ForeignEntryAt(file);
  if (!foreign) return true;
  if (const auto aside = os::SetAside(file)) {
    StateLog(log, file.string() + " is " + *foreign + "; kept aside as " + aside->string());
    return true;
  }
  StateLog(log, file.string() + " is " + *foreign + " and cannot be set aside: " + std::strerror(errno));
  return false;
}

}  // namespace tarn
