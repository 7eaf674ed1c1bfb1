#pragma once
// A table whose rows all have one height, laid out by arithmetic rather than by Qt's row
// header. Qt's vertical header keeps one section per row and walks all of them to find
// where each starts after any row is added: with millions of rows held, every announced
// batch cost the main thread a walk over them all. Here a row's place is its index times
// the row height, the row numbers at the left are drawn for the rows in sight only, and
// the vertical scroll bar counts rows. The cells, their selection, editing, keyboard moves
// and the column header stay the table view's own.
#include <optional>
#include <vector>

#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QTableView>

#include "OrvelUI/Views/Grids/DigitGlyphs.h"

class QAbstractButton;
class QStandardItemModel;
class QStyleOptionHeader;

namespace orvel {

class UniformRowTableView;

// The row numbers at the left of a UniformRowTableView. It holds no sections: it draws the
// number of each row in sight where the table puts that row, and a press on a number
// selects that row (Ctrl adds or removes it, Shift or dragging extends from the last one).
class RowNumberHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit RowNumberHeader(UniformRowTableView* table);

  // As wide as the largest row number shown so far needs (UniformRowTableView::widestRowNumber).
  QSize sizeHint() const override;
  // The table hands the header its own model and selection; a header over that model
  // would hold a section for every row, so it keeps a model with no rows instead.
  void setModel(QAbstractItemModel* model) override;
  void setSelectionModel(QItemSelectionModel* selectionModel) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void drawSection(QPainter& painter, const QStyleOptionHeader& option, int number, const QFont& face);

  UniformRowTableView* table_;
  QStandardItemModel* noSections_;
  DigitGlyphs plainDigits_;
  DigitGlyphs boldDigits_;
  bool dragging_ = false;
  mutable int hintDigits_ = -1;
  mutable QSize hint_;
};

class UniformRowTableView : public QTableView {
  Q_OBJECT

 public:
  explicit UniformRowTableView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  void setSelectionModel(QItemSelectionModel* selectionModel) override;

  // Every row's height: the row header's default section size.
  int rowHeight() const;
  // The row at a viewport height, -1 above the first or below the last.
  int rowAt(int y) const;
  int rowViewportPosition(int row) const;
  // The first row in sight.
  int firstShownRow() const;
  int rowTotal() const;
  // The largest row number that has been in sight since the rows were last reset, at most
  // the row total. The numbers' column fits it: a result streaming in below the rows in
  // sight leaves the column, and with it every cell, the header and the scroll bars, where
  // they are, instead of widening it at ten, a hundred thousand and a million rows; the
  // column grows when a larger number comes into sight, and does not shrink back when the
  // rows scroll up again.
  int widestRowNumber() const;
  // Selects the whole row and makes it current, keeping the current column.
  void selectRow(int row);
  // A press on a row number (or a drag over them): the selection rules of the row header.
  void selectRowsFromNumbers(int row, Qt::KeyboardModifiers modifiers, bool dragging);

  QModelIndex indexAt(const QPoint& position) const override;
  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  int sizeHintForColumn(int column) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void doItemsLayout() override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  // As Qt's, but the cell under a pointer that stays put while the rows scroll is found
  // from where the pointer last hovered over the viewport (see the definition).
  void verticalScrollbarValueChanged(int value) override;
  void horizontalScrollbarValueChanged(int value) override;

 private:
  // The cell under the pointer's last hover position, if it is over the viewport.
  void followHover();
  // Either bar moved: fetches more at its end, as Qt's handlers do, and follows the hover.
  void scrolled(const QScrollBar* bar, int value);
  void followSelection();
  void updateRowNumbers();
  void setHovered(const QModelIndex& index);
  // Takes the rows now in sight into widestRowNumber(); true when it has more digits.
  bool noteRowsInSight();

  RowNumberHeader* rowNumbers_;
  QAbstractButton* corner_ = nullptr;
  QPersistentModelIndex hovered_;
  std::optional<QPoint> hoverPosition_;  // in the viewport, while the pointer is over it
  std::vector<QMetaObject::Connection> modelConnections_;
  std::vector<QMetaObject::Connection> selectionConnections_;
  int rowAnchor_ = -1;
  int widestShown_ = 0;
  bool inGeometries_ = false;
};

}  // namespace orvel
