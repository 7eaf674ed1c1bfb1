#pragma once
// The design tokens of every view: colours with a light and a dark value, spacing steps,
// corner radii, control sizes, the hover motion and the fonts. Views take these values
// from here instead of writing their own, so that one change reaches every place.
//
// A colour token resolves by the appearance of the widget it is drawn in: its palette's
// window colour decides between light and dark, so a window forced to dark draws the
// dark values while the others keep the light ones. Nothing observes appearance changes;
// each paint resolves again.
#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class QPalette;

namespace orvel::OrvelTheme {

enum class Appearance { light, dark };

// The appearance a palette stands for: dark when its window colour is dark.
Appearance appearance(const QPalette& palette);
Appearance appearance(const QWidget* widget);  // none: the application's palette

// A colour with one value per appearance.
class DynamicColor {
 public:
  DynamicColor(QColor light, QColor dark) : light_(light), dark_(dark) {}
  QColor resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark_ : light_; }
  QColor resolve(const QWidget* widget) const { return resolve(appearance(widget)); }

 private:
  QColor light_;
  QColor dark_;
};

// Two 24-bit sRGB values written 0xRRGGBB, fully opaque.
DynamicColor dynamic(unsigned light, unsigned dark);

const DynamicColor& canvas();  // the working area's background
const DynamicColor& accent();  // tint, active controls, links, the hovered divider
const DynamicColor& bento();   // the fill of cards
// The primary foreground colour of the widget's palette at opacity 0.06.
QColor hover(const QWidget* widget);
// The separator colour of the widget's palette.
QColor hairline(const QWidget* widget);

namespace Space {
inline constexpr qreal xs = 4;
inline constexpr qreal sm = 8;
inline constexpr qreal md = 12;
inline constexpr qreal lg = 16;
inline constexpr qreal xl = 24;
}  // namespace Space

namespace Radius {
inline constexpr qreal control = 6;
inline constexpr qreal bento = 8;
}  // namespace Radius

namespace Metric {
inline constexpr qreal control = 24;
inline constexpr qreal splitHeader = 28;
inline constexpr qreal hairline = 1;
}  // namespace Metric

namespace Motion {
// Every hover and press transition: ease-in-out over 0.18 seconds.
struct Animation {
  int durationMilliseconds;
  QEasingCurve::Type curve;
};
inline constexpr Animation hover{180, QEasingCurve::InOutQuad};
}  // namespace Motion

namespace Typeface {
// The system font of a size (points) and weight, standard design.
QFont ui(qreal size, QFont::Weight weight);
// The fixed-pitch font every editor, grid and code text uses, at the system fixed font's
// size. Fontconfig's "monospace" may resolve to a family that declares no mono spacing
// (Noto Sans Mono does not), and then neither the text lines up nor the grids can lay
// plain ASCII out glyph by glyph; so the family is chosen: the system fixed font when it
// is fixed pitch, else the first installed fixed-pitch family, known ones first. Chosen
// once, on first use (the application object must exist).
const QFont& fixedPitch();
// The choice behind fixedPitch(), over what a machine has: the system fixed font's
// family and whether it is fixed pitch, the installed families, and a test of one family.
// Empty when no family is fixed pitch.
QString chooseFixedPitchFamily(const QString& systemFamily, bool systemIsFixedPitch, const QStringList& installed,
                               const std::function<bool(const QString&)>& isFixedPitch);
// The fixed-pitch font of a size, standard weight.
QFont mono(qreal size);
const QFont& sidebarRow();      // 12 points
const QFont& sidebarSection();  // 11 points, semibold
}  // namespace Typeface

}  // namespace orvel::OrvelTheme
