/*
 * Caches the glyph index and advance of each digit for the font last passed to use(), so that
 * layOut() places a number by table lookup alone. use() must have returned true first, since
 * layOut() reads those tables without a check. Either outcome is remembered, and a repeated font
 * costs one comparison.
 */
#include "OrvelUI/Views/Grids/DigitGlyphs.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QStaticText>
#include <QTransform>

namespace orvel {

bool DigitGlyphs::use(const QFont& font) {
  if (known_ && font == font_) return usable_;
  font_ = font;
  known_ = true;
  usable_ = false;
  QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return false;
  const auto glyphs = raw.glyphIndexesForString(QStringLiteral("0123456789"));
  // Index 0 is a font's missing glyph, so a single digit without its own glyph rejects the whole
  // font.
  if (glyphs.size() != 10 || glyphs.contains(0)) return false;
  const auto advances = raw.advancesForGlyphIndexes(glyphs);
  if (advances.size() != 10) return false;
  for (int d = 0; d < 10; ++d) {
    glyphs_[d] = glyphs[d];
    advances_[d] = advances[d].x();
  }
  run_ = QGlyphRun();
  run_.setRawFont(raw);
  ascent_ = QFontMetricsF(font).ascent();
  // As tall as the style's own text drawing makes the line, so a number sits where it would.
  QStaticText probe(QStringLiteral("0"));
  probe.setTextFormat(Qt::PlainText);
  probe.prepare(QTransform(), font);
  lineHeight_ = probe.size().height();
  usable_ = true;
  return true;
}

QSizeF DigitGlyphs::layOut(qint64 number) {
  std::array<int, 20> digits{};
  std::size_t count = 0;
  // Digits come out lowest first: 407 is stored as 7, 0, 4 and read back from the end below.
  // Testing after the step gives 0 its one digit.
  do {
    digits[count++] = static_cast<int>(number % 10);
    number /= 10;
  } while (number > 0 && count < digits.size());
  runIndexes_.resize(count);
  runPositions_.resize(count);
  qreal x = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = digits[count - 1 - i];
    runIndexes_[i] = glyphs_[digit];
    runPositions_[i] = QPointF(x, ascent_);
    x += advances_[digit];
  }
  // setRawData copies neither array, which is why both are members that outlive this call.
  run_.setRawData(runIndexes_.data(), runPositions_.data(), static_cast<int>(count));
  return {x, lineHeight_};
}

}  // namespace orvel
