// The sixteen shared colours. `ShellColors` is the value (defaults,
// blending); `ShellPalette` is the QML singleton of the same colours under
// the same names, so C++ and QML read one source.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

#include "app/shell/cpp_singleton.h"

namespace qel {

struct ShellColors {
  QColor background = QColor::fromRgba(0xFF050409u);
  QColor surface = QColor::fromRgba(0xFF141318u);
  QColor surfaceRaised = QColor::fromRgba(0xFF1A1A21u);
  QColor surfaceHigh = QColor::fromRgba(0xFF222234u);
  QColor border = QColor::fromRgba(0x0AFFFFFFu);
  QColor textPrimary = QColor::fromRgba(0xFFE5E7EBu);
  QColor textSecondary = QColor::fromRgba(0xFFB3BAC2u);
  QColor textMuted = QColor::fromRgba(0xFF7A828Au);
  QColor accent = QColor::fromRgba(0xFF00F8D3u);
  QColor onAccent = QColor::fromRgba(0xFF050409u);
  QColor contrast = QColor::fromRgba(0xFFFFFFFFu);
  QColor onContrast = QColor::fromRgba(0xFF050409u);
  QColor success = QColor::fromRgba(0xFF00F888u);
  QColor error = QColor::fromRgba(0xFFEE3131u);
  QColor warning = QColor::fromRgba(0xFFFFAA00u);
  QColor pending = QColor::fromRgba(0xFFEEE431u);

  // Every colour moved towards `other`'s same colour by t (0 gives these
  // colours, 1 the other's); without another palette, these colours.
  ShellColors lerp(const ShellColors* other, double t) const;

  bool operator==(const ShellColors&) const = default;

  // The colours in their order, for code that treats them alike.
  static const std::array<QColor ShellColors::*, 16>& fields();
};

// One channel-wise blend of two colours at t, each channel rounded and kept
// within 0..255.
QColor lerpColor(const QColor& from, const QColor& to, double t);

#define QEL_SHELL_COLOR(name) \
  Q_PROPERTY(QColor name READ name CONSTANT) \
 public:                                     \
  QColor name() const { return colors_.name; }

class ShellPalette : public QObject, public CppSingleton<ShellPalette> {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  QEL_SHELL_COLOR(background)
  QEL_SHELL_COLOR(surface)
  QEL_SHELL_COLOR(surfaceRaised)
  QEL_SHELL_COLOR(surfaceHigh)
  QEL_SHELL_COLOR(border)
  QEL_SHELL_COLOR(textPrimary)
  QEL_SHELL_COLOR(textSecondary)
  QEL_SHELL_COLOR(textMuted)
  QEL_SHELL_COLOR(accent)
  QEL_SHELL_COLOR(onAccent)
  QEL_SHELL_COLOR(contrast)
  QEL_SHELL_COLOR(onContrast)
  QEL_SHELL_COLOR(success)
  QEL_SHELL_COLOR(error)
  QEL_SHELL_COLOR(warning)
  QEL_SHELL_COLOR(pending)

 public:
  // The product registers no palette of its own: every screen, and every
  // QML engine, gets the defaults.
  const ShellColors& colors() const { return colors_; }

 private:
  friend class CppSingleton<ShellPalette>;
  ShellPalette() = default;
  const ShellColors colors_;
};

}  // namespace qel

#undef QEL_SHELL_COLOR
