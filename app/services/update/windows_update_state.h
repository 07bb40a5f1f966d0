// Where an update stands: its phase, how much of the installer has come
// in, and what went wrong when it failed.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace qel {

enum class WindowsUpdatePhase { available, downloading, verifying, launching, failed };

enum class WindowsUpdateFailure { network, checksum, storage, launch };

// The fields copyWith replaces; the ones left empty are kept.
struct WindowsUpdateChanges {
  std::optional<WindowsUpdatePhase> phase;
  std::optional<qint64> receivedBytes;
  std::optional<qint64> totalBytes;
  std::optional<QString> digest;
  std::optional<WindowsUpdateFailure> failure;
};

struct WindowsUpdateState {
  WindowsUpdatePhase phase = WindowsUpdatePhase::available;
  qint64 receivedBytes = 0;
  std::optional<qint64> totalBytes;  // none when the server sends no length
  std::optional<QString> digest;     // lower-case hexadecimal SHA-256 of the download
  std::optional<WindowsUpdateFailure> failure;

  WindowsUpdateState copyWith(const WindowsUpdateChanges& changes) const;
  // received / total within 0..1 while the total is known and above 0.
  std::optional<double> fraction() const;
};

}  // namespace qel
