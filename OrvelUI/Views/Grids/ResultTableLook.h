#pragma once
// The look both result grids share: fixed 22-pixel rows in a monospaced font, alternating
// row colours, vertical grid lines only, one line per cell cut at the column edge, and
// columns that keep the widths the user gave them while a result of the same column
// names replaces the previous one.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QObject>
#include <QRawFont>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QStaticText>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>

class QTableView;

namespace orvel {

class UniformRowTableView;

// Call once the table has its model.
void applyResultTableLook(QTableView* table, int columnWidth);

// The grids' scroll bars. A new range or value repaints one only when what it draws
// changes: while a long result streams in, the range grows at every announcement, but with
// the view at the top (or following the end) and the handle at its smallest nothing on it
// moves, and repainting it anyway was about a third of each of the grid's repaints.
// What the style draws is kept as a picture and copied to the screen while the bar looks
// the same. Drawn directly, the style's long lines and tall gradients are fills large enough
// for the raster engine to share out among its worker threads while the main thread waits
// for them: each repaint of a bar took a few milliseconds, most of them waiting, and far
// more on a busy machine. The picture is drawn in short pieces, each below that size.
class ResultScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  using QScrollBar::QScrollBar;

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // What the style draws that a new range can change.
  struct Look {
    QRect handle;
    bool empty = false;  // no range: no handle
    bool atStart = false;
    bool atEnd = false;
    bool operator==(const Look&) const = default;
  };
  Look look() const;
  Look look(const QStyleOptionSlider& option) const;
  // Everything a picture of the bar depends on when no part of it is pressed or hovered.
  struct Picture {
    Look look;
    QSize size;
    qreal ratio = 1;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qint64 palette = 0;
    const QStyle* style = nullptr;
    QImage image;
    bool sameAs(const Picture& other) const;
    bool drawnAlike(const Picture& other) const;  // all but where the handle is and the arrows' state
  };
  const QImage& picture(const QStyleOptionSlider& option);
  // The rectangles (in the bar's pixels) a picture is drawn and copied in.
  QList<QRect> pieces(qreal ratio) const;

  std::optional<Look> painted_;
  QList<Picture> pictures_;  // the latest first
  bool pressed_ = false;
};

// Runs `updateGeometries` (the table's own) without repainting its scroll bars when it
// leaves them where they were. The scroll area raises both bars' containers at every
// geometry update, and raising one repaints it: at every announcement of a streaming
// result both bars were drawn again though nothing on them had changed.
void updateGeometriesKeepingScrollBars(QTableView* table, const std::function<void()>& updateGeometries);

// Tells a grid whether the items layout it is about to run was asked for by nothing but rows
// appended below the last row it shows. Then no cell it shows has changed: the grid sets its
// scroll range and header without repainting its cells, which at every announcement of a
// streaming result was most of the main thread's time.
class AppendedRowsWatch : public QObject {
  Q_OBJECT

 public:
  // Follows the table's model as it is now.
  explicit AppendedRowsWatch(UniformRowTableView* table);
  // Whether everything since the last call was such appends (some, and nothing else).
  bool takeOnlyAppendedOutOfSight();

 private:
  void rowsInserted(int first);

  UniformRowTableView* table_;
  bool appendedOutOfSight_ = false;
  bool otherChange_ = false;
};

// Draws one line of a cell's text with a vertical line at its right edge. The style draws
// the cell's panel. Printable ASCII in a fixed-pitch font is laid out glyph by glyph each
// time it is drawn, which costs less than looking it up; other text, cut to the column's
// width, is shaped once and kept for as long as the same text is shown at the same width,
// since shaping and eliding were nearly all of a repaint's time while rows stream in.
class ResultCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // A cell's line shaped as static text, cut to its width.
  struct CellLine {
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
    // The line being drawn: its glyphs, at positions one advance apart from its top left.
    // The run refers to both without copying them.
    QGlyphRun run;
    std::vector<quint32> runIndexes;
    std::vector<QPointF> runPositions;
  };
  static constexpr char16_t firstPlainCharacter = 0x20;
  static constexpr char16_t lastPlainCharacter = 0x7e;

  void useFont(const QFont& font) const;
  // Lays `text` out in plainGlyphs_.run, cut to `width`; false when it is not plain.
  bool layOutPlainGlyphs(const QString& text, int width, QSizeF& size) const;
  const CellLine& cellLine(const QString& text, const QFont& font, int width) const;
  QRect textArea(const QStyleOptionViewItem& cell, QStyleOptionViewItem::ViewItemFeatures features,
                 const QStyle* style) const;
  void drawText(QPainter* painter, const QString& text, const QFont& font, const QRect& area, Qt::Alignment alignment,
                const QColor& color) const;
  void drawColumnEdge(QPainter* painter, const QStyleOptionViewItem& option) const;
  // Whether the style draws nothing for a cell's panel when the cell is not selected,
  // focused or under the mouse and has no background of its own; found out once per style.
  bool drawsNoPlainPanel(const QStyle* style, const QStyleOptionViewItem& option) const;

  mutable QFont linesFont_;
  mutable QCache<QString, CellLine> lines_{4096};  // shaped lines, keyed by width and text
  mutable PlainGlyphs plainGlyphs_;
  struct TextAreaKey {
    QSize cellSize;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QStyleOptionViewItem::ViewItemFeatures features;
    Qt::Alignment alignment;
    bool operator==(const TextAreaKey&) const = default;
  };
  struct PlainPanel {
    const QStyle* style = nullptr;
    bool drawsNothing = false;
  };
  mutable PlainPanel plainPanel_[2];  // without and with the alternate row colour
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
