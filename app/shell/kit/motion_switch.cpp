/*
 * Stores the animation flag, signalling only when it really changes.
 */
#include "app/shell/kit/motion_switch.h"

namespace qel {

void MotionSwitch::setAnimationsEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Q_EMIT animationsEnabledChanged();
}

}  // namespace qel
