#include "engine/state_dir.h"

#include <system_error>

#include "engine/os/folders.h"
#include "engine/os/private_files.h"
#include "engine/os/trust.h"

namespace tarn {

std::optional<std::filesystem::path> StateDir() {
  const auto base = os::LocalAppDataFolder();
  if (!base) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*base, error);
  // Whoever can change a folder above it could swap the state folder.
  if (error || !os::IsTrustedFolderPath(*base)) return std::nullopt;
  const auto qel = *base / "QEL";
  const auto tunnel = qel / "tunnel";
  if (!os::EnsurePrivateFolder(qel) || !os::EnsurePrivateFolder(tunnel)) return std::nullopt;
  return tunnel;
}

}  // namespace tarn
