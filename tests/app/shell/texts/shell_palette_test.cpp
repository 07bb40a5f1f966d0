/*
 * Pins the shell palette's default colours, the order in which ShellColors::fields() and the
 * QML-facing properties list them, and colour blending. lerpColor moves each channel, alpha
 * included, by (to − from)·t and rounds, and ShellColors::lerp applies it field by field.
 */
#include "app/shell/shell_palette.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

namespace qel {
namespace {

TEST(ShellPalette, DefaultsInOrder) {
  const QRgb expected[] = {0xFF050409, 0xFF141318, 0xFF1A1A21, 0xFF222234, 0x0AFFFFFF, 0xFFE5E7EB,
                           0xFFB3BAC2, 0xFF7A828A, 0xFF00F8D3, 0xFF050409, 0xFFFFFFFF, 0xFF050409,
                           0xFF00F888, 0xFFEE3131, 0xFFFFAA00, 0xFFEEE431};
  const char* names[] = {"background", "surface",    "surfaceRaised", "surfaceHigh",
                         "border",     "textPrimary", "textSecondary", "textMuted",
                         "accent",     "onAccent",   "contrast",      "onContrast",
                         "success",    "error",      "warning",       "pending"};
  const ShellColors defaults;
  const QMetaObject& meta = ShellPalette::staticMetaObject;
  // Counts only ShellPalette's own properties, not QObject's. A colour added on one side without
  // the other fails here, before the loop can index past a table.
  ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 16);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(names[i]);
    // fields() returns member pointers. The i-th must hold the i-th expected colour and, below,
    // carry the i-th property name, so the C++ order and the QML order match.
    EXPECT_EQ((defaults.*ShellColors::fields()[i]).rgba(), expected[i]);
    // What QML reads, by name and in the same order.
    const QMetaProperty property = meta.property(meta.propertyOffset() + i);
    EXPECT_STREQ(property.name(), names[i]);
    EXPECT_EQ(property.read(&ShellPalette::instance()).value<QColor>().rgba(), expected[i]);
  }
  EXPECT_EQ(ShellPalette::instance().colors(), defaults);
}

TEST(ShellPalette, ColourBlending) {
  struct Case {
    QRgb from, to;
    double t;
    QRgb blended;
  };
  // At t = 0.25, alpha goes 0 → 63.75 → 0x40 and red goes 255 → 191.25 → 0xBF. At t = −1, moving
  // from 0x80 towards 0xFF gives 128 − 127 = 1, but moving from 0 gives −255, which is held at 0.
  const Case cases[] = {
      {0xFF000000, 0xFFFFFFFF, 0.0, 0xFF000000},
      {0xFF000000, 0xFFFFFFFF, 1.0, 0xFFFFFFFF},
      {0xFF000000, 0xFFFFFFFF, 0.5, 0xFF808080},  // 127.5 rounds up
      {0x00FF0000, 0xFF0000FF, 0.25, 0x40BF0040},
      {0xFF102030, 0xFF302010, 0.5, 0xFF202020},
      // Outside 0..1 the channels stay within their range.
      {0xFF000000, 0xFFFFFFFF, 2.0, 0xFFFFFFFF},
      {0xFF808080, 0xFFFFFFFF, -1.0, 0xFF010101},
      {0xFF000000, 0xFFFFFFFF, -1.0, 0xFF000000},
  };
  for (const Case& c : cases) {
    const QColor got = lerpColor(QColor::fromRgba(c.from), QColor::fromRgba(c.to), c.t);
    EXPECT_EQ(got.rgba(), c.blended) << std::hex << c.from << " " << c.to << " " << c.t;
  }
}

TEST(ShellPalette, PaletteBlending) {
  const ShellColors defaults;
  ShellColors other;
  for (auto field : ShellColors::fields()) other.*field = QColor::fromRgba(0xFFFFFFFF);
  other.border = QColor::fromRgba(0x00000000);

  // At t = 0.5, a null other palette leaves this one unchanged rather than blending towards
  // anything.
  EXPECT_EQ(defaults.lerp(nullptr, 0.5), defaults);
  EXPECT_EQ(defaults.lerp(&other, 0.0), defaults);
  EXPECT_EQ(defaults.lerp(&other, 1.0), other);

  // Each colour moves towards the other palette's same colour.
  const ShellColors half = defaults.lerp(&other, 0.5);
  for (auto field : ShellColors::fields())
    EXPECT_EQ(half.*field, lerpColor(defaults.*field, other.*field, 0.5));
  // Halfway to white, the accent's green 0xF8 averages 251.5 and rounds to 0xFC. The border's
  // alpha 0x0A halves to 0x05, while its white channels drop to 127.5 and round to 0x80.
  EXPECT_EQ(half.accent.rgba(), 0xFF80FCE9u);
  EXPECT_EQ(half.border.rgba(), 0x05808080u);
}

}  // namespace
}  // namespace qel
