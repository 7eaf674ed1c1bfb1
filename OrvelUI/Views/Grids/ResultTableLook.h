#pragma once
// The look both result grids share: fixed 22-pixel rows in a monospaced font, alternating
// row colours, vertical grid lines only, one line per cell cut at the column edge, and
// columns that keep the widths the user gave them while a result of the same column
// names replaces the previous one.
#include <string>
#include <vector>

#include <QCache>
#include <QFont>
#include <QObject>
#include <QStaticText>
#include <QStyledItemDelegate>

class QTableView;

namespace orvel {

// Call once the table has its model.
void applyResultTableLook(QTableView* table, int columnWidth);

// Draws one line of a cell's text with a vertical line at its right edge. The style draws
// the cell's panel; the text, cut to the column's width, is shaped once and kept for as
// long as the same text is shown at the same width, since shaping and eliding were
// nearly all of a repaint's time while rows stream in.
class ResultCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const QStaticText& shapedLine(const QString& text, const QFont& font, int width) const;

  mutable QFont shapedFont_;
  mutable QCache<QString, QStaticText> shaped_{4096};  // keyed by width and text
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
