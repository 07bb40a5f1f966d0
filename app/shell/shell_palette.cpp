/*
 * Blends two sets of the sixteen shell colours, channel by channel. lerp walks the member pointers
 * from fields() and blends each pair with lerpColor, which blends red, green, blue and alpha
 * through lerpChannel.
 */
#include "app/shell/shell_palette.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

int lerpChannel(int from, int to, double t) {
  // Rounds half away from zero, so 0 to 255 at t=0.5 gives 128; a t outside 0..1 can overshoot,
  // e.g. 200 to 255 at t=2 gives 310, which the clamp holds at 255.
  const double value = std::round(from + (to - from) * t);
  return static_cast<int>(std::clamp(value, 0.0, 255.0));
}

}  // namespace

QColor lerpColor(const QColor& from, const QColor& to, double t) {
  return QColor(lerpChannel(from.red(), to.red(), t), lerpChannel(from.green(), to.green(), t),
                lerpChannel(from.blue(), to.blue(), t), lerpChannel(from.alpha(), to.alpha(), t));
}

const std::array<QColor ShellColors::*, 16>& ShellColors::fields() {
  static const std::array<QColor ShellColors::*, 16> kFields{
      &ShellColors::background,    &ShellColors::surface,       &ShellColors::surfaceRaised,
      &ShellColors::surfaceHigh,   &ShellColors::border,        &ShellColors::textPrimary,
      &ShellColors::textSecondary, &ShellColors::textMuted,     &ShellColors::accent,
      &ShellColors::onAccent,      &ShellColors::contrast,      &ShellColors::onContrast,
      &ShellColors::success,       &ShellColors::error,         &ShellColors::warning,
      &ShellColors::pending};
  return kFields;
}

ShellColors ShellColors::lerp(const ShellColors* other, double t) const {
  // A null other gives an unchanged copy, whatever t is.
  if (other == nullptr) return *this;
  ShellColors blended;
  for (auto field : fields())
    blended.*field = lerpColor(this->*field, other->*field, t);
  return blended;
}

}  // namespace qel
