#pragma once
// Numbers drawn as glyphs of one font, without shaping: digits need none. A column of row
// numbers laid out through the style's text drawing took a millisecond a paint, as much
// as a third of the cells it numbers.
#include <array>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QSizeF>

namespace orvel {

class DigitGlyphs {
 public:
  // Takes `font`'s digits; false when it has no glyph of its own for one of them (the
  // caller then draws the number as any other text).
  bool use(const QFont& font);
  // Lays `number` (not negative) out in run() from the top left of its line, as tall as a
  // shaped line of the font; its size.
  QSizeF layOut(qint64 number);
  // Refers to the glyphs laid out last, until the next layOut.
  const QGlyphRun& run() const { return run_; }

 private:
  QFont font_;
  bool known_ = false;
  bool usable_ = false;
  std::array<quint32, 10> glyphs_{};
  std::array<qreal, 10> advances_{};
  qreal ascent_ = 0;
  qreal lineHeight_ = 0;
  QGlyphRun run_;
  std::vector<quint32> runIndexes_;
  std::vector<QPointF> runPositions_;
};

}  // namespace orvel
