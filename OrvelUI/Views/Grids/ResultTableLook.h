#pragma once
// The look both result grids share: fixed 22-pixel rows in a monospaced font, alternating
// row colours, vertical grid lines only, one line per cell cut at the column edge, and
// columns that keep the widths the user gave them while a result of the same column
// names replaces the previous one.
#include <string>
#include <vector>

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QObject>
#include <QRawFont>
#include <QRect>
#include <QSize>
#include <QStaticText>
#include <QStyledItemDelegate>

class QTableView;

namespace orvel {

// Call once the table has its model.
void applyResultTableLook(QTableView* table, int columnWidth);

// Draws one line of a cell's text with a vertical line at its right edge. The style draws
// the cell's panel; the text, cut to the column's width, is laid out once and kept for as
// long as the same text is shown at the same width, since shaping and eliding were
// nearly all of a repaint's time while rows stream in.
class ResultCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // A cell's line ready to draw, cut to its width: laid out glyph by glyph when it is
  // printable ASCII in a fixed-pitch font, shaped as static text otherwise.
  struct CellLine {
    QGlyphRun glyphs;  // positioned from the line's top left; empty when shaped instead
    QStaticText shaped;
    QSizeF size;
  };
  // What printable ASCII needs in the current font, when it is fixed-pitch.
  struct PlainGlyphs {
    QRawFont font;
    QList<quint32> indexes;  // of firstPlainCharacter..lastPlainCharacter, then the ellipsis
    qreal advance = 0;
    qreal ellipsisAdvance = 0;
    qreal ascent = 0;
    qreal lineHeight = 0;  // as a shaped line of the font is tall, so both kinds sit alike
  };
  static constexpr char16_t firstPlainCharacter = 0x20;
  static constexpr char16_t lastPlainCharacter = 0x7e;

  void useFont(const QFont& font) const;
  bool layOutPlainGlyphs(const QString& text, int width, CellLine& line) const;
  const CellLine& cellLine(const QString& text, const QFont& font, int width) const;
  QRect textArea(const QStyleOptionViewItem& cell, const QStyle* style) const;

  mutable QFont linesFont_;
  mutable QCache<QString, CellLine> lines_{4096};  // keyed by width and text
  mutable PlainGlyphs plainGlyphs_;
  struct TextAreaKey {
    QSize cellSize;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QStyleOptionViewItem::ViewItemFeatures features;
    Qt::Alignment alignment;
    bool operator==(const TextAreaKey&) const = default;
  };
  mutable TextAreaKey textAreaKey_;
  mutable QRect textAreaInCell_;  // where the text goes in a cell of that key, at 0,0
};

// Remembers the column widths across a model reset and gives them back when the new
// columns have the same titles; other columns start at `columnWidth`.
class ColumnWidthKeeper : public QObject {
  Q_OBJECT

 public:
  ColumnWidthKeeper(QTableView* table, int columnWidth);

 private:
  void remember();
  void restore();
  std::vector<QString> titles() const;

  QTableView* table_;
  int columnWidth_;
  std::vector<QString> rememberedTitles_;
  std::vector<int> rememberedWidths_;
};

}  // namespace orvel
