/*
 * Derives a new state from a set of changes, and works out the download fraction.
 */
#include "app/services/update/windows_update_state.h"

#include <algorithm>

namespace qel {

WindowsUpdateState WindowsUpdateState::copyWith(const WindowsUpdateChanges& changes) const {
  WindowsUpdateState next = *this;
  if (changes.phase) next.phase = *changes.phase;
  if (changes.receivedBytes) next.receivedBytes = *changes.receivedBytes;
  // An empty change keeps the old value, so these optional fields can be set here but never
  // cleared.
  if (changes.totalBytes) next.totalBytes = changes.totalBytes;
  if (changes.digest) next.digest = changes.digest;
  if (changes.failure) next.failure = changes.failure;
  return next;
}

std::optional<double> WindowsUpdateState::fraction() const {
  if (!totalBytes || *totalBytes <= 0) return std::nullopt;
  // E.g. 150 bytes received of 100 gives 1.0; a total of 0 gives none.
  return std::clamp(double(receivedBytes) / double(*totalBytes), 0.0, 1.0);
}

}  // namespace qel
