/*
 * Supplies the theme's colours and fonts. Fixed colour pairs are built once and resolved to light
 * or dark by the caller, whereas the hover and hairline colours are read from a palette at each
 * call. The fixed-pitch font is chosen once from what the machine has installed, and sized copies
 * are made from it.
 */
#include "OrvelUI/Views/Common/ThemeTokens.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>
#include <QWidget>

namespace orvel::OrvelTheme {

namespace {
// Splits 0xRRGGBB into fractions: 0x007AFF gives red 0, green 122/255 and blue 1. The red part is
// not masked, so the value must fit in 24 bits.
QColor srgb(unsigned value) {
  return QColor::fromRgbF(static_cast<float>(value >> 16) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(value & 0xFF) / 255.0f, 1.0f);
}
}  // namespace

// Lightness runs from 0 to 255, and 128 already counts as light: a window of 0x1E1E1E has 30 and
// is dark.
Appearance appearance(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance appearance(const QWidget* widget) {
  return appearance(widget ? widget->palette() : QApplication::palette());
}

DynamicColor dynamic(unsigned light, unsigned dark) { return DynamicColor(srgb(light), srgb(dark)); }

// Function-local statics: built once on first read, thread-safe, shared afterwards.
const DynamicColor& canvas() {
  static const DynamicColor color = dynamic(0xF5F5F7, 0x1E1E1E);
  return color;
}

const DynamicColor& accent() {
  static const DynamicColor color = dynamic(0x007AFF, 0x0A84FF);
  return color;
}

const DynamicColor& bento() {
  static const DynamicColor color = dynamic(0xF2F2F5, 0x1F1F22);
  return color;
}

QColor hover(const QWidget* widget) {
  QColor color = (widget ? widget->palette() : QApplication::palette()).color(QPalette::WindowText);
  // Replaces the palette colour's own alpha, so what lies beneath shows through the fill.
  color.setAlphaF(0.06f);
  return color;
}

QColor hairline(const QWidget* widget) {
  return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Mid);
}

namespace Typeface {

QFont ui(qreal size, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(size);
  font.setWeight(weight);
  return font;
}

QString chooseFixedPitchFamily(const QString& systemFamily, bool systemIsFixedPitch, const QStringList& installed,
                               const std::function<bool(const QString&)>& isFixedPitch) {
  if (systemIsFixedPitch) return systemFamily;
  // Debian's usual fixed-pitch families, in the order a desktop would pick them.
  static const QStringList known{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                 QStringLiteral("Noto Mono"),        QStringLiteral("Hack"),
                                 QStringLiteral("Source Code Pro"),  QStringLiteral("Ubuntu Mono"),
                                 QStringLiteral("FreeMono")};
  // The order of the known list decides, not that of the installed one: with FreeMono and Hack
  // installed, Hack wins if it passes the test. The test runs only for families that are
  // installed.
  for (const auto& family : known)
    if (installed.contains(family, Qt::CaseInsensitive) && isFixedPitch(family)) return family;
  for (const auto& family : installed)
    if (isFixedPitch(family)) return family;
  return {};
}

const QFont& fixedPitch() {
  static const QFont font = [] {
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font actually matched, which may differ from the one requested.
    QFontInfo resolved(system);
    auto family = chooseFixedPitchFamily(resolved.family(), resolved.fixedPitch(), QFontDatabase::families(),
                                         [](const QString& candidate) {
                                           if (QFontDatabase::isPrivateFamily(candidate)) return false;
                                           QFontInfo info{QFont(candidate)};
                                           // For a family it cannot match, Qt substitutes another;
                                           // comparing names keeps a substitute's fixed pitch from
                                           // being credited to the candidate.
                                           return info.fixedPitch() &&
                                                  info.family().compare(candidate, Qt::CaseInsensitive) == 0;
                                         });
    // With no better family, the system font is returned as it is.
    if (family.isEmpty() || family == resolved.family()) return system;
    QFont chosen(family);
    chosen.setStyleHint(QFont::Monospace);
    chosen.setFixedPitch(true);
    // A font is sized in points or in pixels, and the unused measure reads -1, so whichever is set
    // is carried over.
    if (system.pointSizeF() > 0) chosen.setPointSizeF(system.pointSizeF());
    else if (system.pixelSize() > 0) chosen.setPixelSize(system.pixelSize());
    return chosen;
  }();
  return font;
}

QFont mono(qreal size) {
  // A copy, so the shared font keeps its size.
  QFont font = fixedPitch();
  font.setPointSizeF(size);
  font.setWeight(QFont::Normal);
  return font;
}

const QFont& sidebarRow() {
  // Kept from the first read on; a later change of the system font does not reach it.
  static const QFont font = ui(12, QFont::Normal);
  return font;
}

const QFont& sidebarSection() {
  static const QFont font = ui(11, QFont::DemiBold);
  return font;
}

}  // namespace Typeface
}  // namespace orvel::OrvelTheme
