/*
 * Shows a table whose rows all have the same height, so that a row's place follows from arithmetic
 * on the scroll value instead of from a header section per row. The vertical scroll bar counts
 * rows, and its value is the first row shown; hit testing, painting, scrolling and paging all
 * start from it. The row number header holds no sections and asks the table for rows, heights and
 * positions when it paints or is clicked. Row changes in the model schedule a layout,
 * updateGeometries turns the row count into header widths and scroll ranges, and scrollContentsBy
 * moves what is already drawn.
 */
#include "OrvelUI/Views/Grids/UniformRowTableView.h"

#include <algorithm>
#include <climits>

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionHeader>

namespace orvel {
namespace {

// The digits a row number takes; at least one.
int digitsOf(int n) { return static_cast<int>(QString::number(std::max(1, n)).size()); }

}  // namespace

// The header gets a model of its own with no rows, so it keeps no section for any row of the
// table, however many there are.
RowNumberHeader::RowNumberHeader(UniformRowTableView* table)
    : QHeaderView(Qt::Vertical, table), table_(table), noSections_(new QStandardItemModel(0, 0, this)) {
  QHeaderView::setModel(noSections_);
}

// The table hands its own model to both headers. Taking it here would create a section per row, so
// the argument is ignored and the empty model stays.
void RowNumberHeader::setModel(QAbstractItemModel*) {
  if (model() != noSections_) QHeaderView::setModel(noSections_);
}

// The table also passes on its selection model, which works on the table's model. Qt refuses a
// selection model that belongs to a different model than the view's, so only one made for the
// empty model is let through.
void RowNumberHeader::setSelectionModel(QItemSelectionModel* selectionModel) {
  if (selectionModel && selectionModel->model() == noSections_) QHeaderView::setSelectionModel(selectionModel);
}

QSize RowNumberHeader::sizeHint() const {
  // Measured as the header measures a section: in the bold face a highlighted number takes.
  int digits = digitsOf(table_->widestRowNumber());
  // The width depends on the number of digits alone, so the style is asked again only when that
  // changes, as from row 999 to row 1000. The text measured is a row of zeros, four of them for
  // 1000. changeEvent sets the kept count to -1, which no number has, to force a new measurement.
  if (digits != hintDigits_) {
    ensurePolished();
    QStyleOptionHeader option;
    initStyleOption(&option);
    QFont bold = font();
    bold.setBold(true);
    option.fontMetrics = QFontMetrics(bold);
    option.text = QString(digits, QLatin1Char('0'));
    option.section = 0;
    QSize size = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    hint_ = QSize(size.width(), table_->rowHeight());
    hintDigits_ = digits;
  }
  return hint_;
}

// Draws the numbers of the rows that cross the exposed area, then lets the style fill what is left
// below the last one.
void RowNumberHeader::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int rows = table_->rowTotal();
  const int height = table_->rowHeight();
  const int width = viewport()->width();
  const auto* selection = table_->selectionModel();
  const auto root = table_->rootIndex();
  const bool highlight = highlightSections() && selection;
  // rowAt gives -1 when the area begins below the last row. The check that follows then skips the
  // loop and `bottom` stays 0, so the empty area is filled from the top; the painter's clip to the
  // exposed region keeps the numbers above it as they are.
  int first = std::max(0, table_->rowAt(std::max(0, area.top())));
  int bottom = 0;  // below the last row drawn
  if (table_->rowAt(std::max(0, area.top())) >= 0) {
    int last = table_->rowAt(area.bottom());
    // The area reaches below the last row, so drawing ends with that row.
    if (last < 0) last = rows - 1;
    QFont plain = painter.font();
    for (int row = first; row <= last; ++row) {
      QStyleOptionHeader option;
      initStyleOption(&option);
      option.rect = QRect(0, table_->rowViewportPosition(row), width, height);
      option.section = row;
      option.text = QString::number(row + 1);
      option.textAlignment = defaultAlignment();
      option.iconAlignment = Qt::AlignVCenter;
      option.position = rows == 1         ? QStyleOptionHeader::OnlyOneSection
                        : row == 0        ? QStyleOptionHeader::Beginning
                        : row == rows - 1 ? QStyleOptionHeader::End
                                          : QStyleOptionHeader::Middle;
      option.state = QStyle::State_None;
      if (isEnabled()) option.state |= QStyle::State_Enabled;
      if (window()->isActiveWindow()) option.state |= QStyle::State_Active;
      // One selected cell is enough to make the number bold and its section "on"; only a row
      // selected as a whole is drawn sunken as well.
      bool on = highlight && selection->rowIntersectsSelection(row, root);
      if (on) option.state |= QStyle::State_On;
      if (highlight && selection->isRowSelected(row, root)) option.state |= QStyle::State_Sunken;
      QFont face = plain;
      face.setBold(on);
      painter.setFont(face);
      drawSection(painter, option, row + 1, face);
      bottom = option.rect.bottom() + 1;
    }
    painter.setFont(plain);
  }
  if (bottom < viewport()->height()) {
    QStyleOption empty;
    empty.initFrom(this);
    empty.rect = QRect(0, bottom, width, viewport()->height() - bottom);
    style()->drawControl(QStyle::CE_HeaderEmptyArea, &empty, &painter, this);
  }
}

// What the style's header control draws, its label as glyphs: the style's section, then
// the number where the style would put its text, in the colour it would draw it in.
void RowNumberHeader::drawSection(QPainter& painter, const QStyleOptionHeader& option, int number,
                                  const QFont& face) {
  style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
  QStyleOptionHeader label = option;
  label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
  if (!label.rect.isValid()) return;
  // Each face has its own glyphs, since one repaint can switch between bold and plain from row to
  // row.
  DigitGlyphs& digits = face.bold() ? boldDigits_ : plainDigits_;
  QSizeF size;
  if (digits.use(face)) size = digits.layOut(number);
  // A default QSizeF is (-1, -1) and counts as empty, so a face that `use` turns down takes the
  // same way as a number too large for the label: the style draws the text itself, clipped to the
  // section.
  if (size.isEmpty() || size.width() > label.rect.width() || size.height() > label.rect.height()) {
    painter.save();
    painter.setClipRect(option.rect);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, &painter, this);
    painter.restore();
    return;
  }
  const auto alignment = QStyle::visualAlignment(option.direction, option.textAlignment);
  const QRect& area = label.rect;
  // QRect::right() is the last pixel inside, hence the + 1 below. With an area from 4 to 33, 30
  // pixels wide, a number 20 wide starts at 14 when aligned right and at 9 when centred.
  qreal x = area.left();
  if (alignment & Qt::AlignRight) x = area.right() + 1 - size.width();
  if (alignment & Qt::AlignHCenter) x = area.left() + (area.width() - size.width()) / 2;
  qreal y = area.top();
  if (alignment & Qt::AlignBottom) y = area.bottom() + 1 - size.height();
  if (alignment & Qt::AlignVCenter) y = area.top() + (area.height() - size.height()) / 2;
  painter.setPen(QPen(option.palette.brush(QPalette::ButtonText), painter.pen().widthF()));
  painter.drawGlyphRun(QPointF(x, y), digits.run());
}

void RowNumberHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QHeaderView::mousePressEvent(event);
  int row = table_->rowAt(static_cast<int>(event->position().y()));
  // Below the last row there is nothing to select, and no drag begins.
  if (row < 0) return;
  dragging_ = true;
  table_->selectRowsFromNumbers(row, event->modifiers(), false);
  event->accept();
}

void RowNumberHeader::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  // A drag may leave the header. Above it the first row shown is taken; below it the row at the
  // bottom edge, or the last row of the table when the rows end earlier.
  int y = std::clamp(static_cast<int>(event->position().y()), 0, viewport()->height() - 1);
  int row = table_->rowAt(y);
  if (row < 0) row = table_->rowTotal() - 1;
  if (row >= 0) table_->selectRowsFromNumbers(row, event->modifiers(), true);
  event->accept();
}

void RowNumberHeader::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  event->accept();
}

// Qt delivers the second press of a double click as this event, so it is treated as a press;
// otherwise every other one of several quick clicks would be lost.
void RowNumberHeader::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void RowNumberHeader::changeEvent(QEvent* event) {
  // Both changes can alter the width of the digits, so the kept size hint is dropped.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) hintDigits_ = -1;
  QHeaderView::changeEvent(event);
}

UniformRowTableView::UniformRowTableView(QWidget* parent)
    : QTableView(parent), rowNumbers_(new RowNumberHeader(this)) {
  setVerticalHeader(rowNumbers_);
  // The table reaches the header's sections through these; it has none to give.
  disconnect(rowNumbers_, nullptr, this, nullptr);
  setVerticalScrollMode(ScrollPerItem);
  // The table has no accessor for its corner button, so it is looked up among the direct children.
  // updateGeometries places it and copes with none being found.
  corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void UniformRowTableView::setModel(QAbstractItemModel* model) {
  if (model == this->model()) return;
  // Dropped by hand, because the old model may live on and would go on scheduling layouts here.
  for (const auto& connection : modelConnections_) disconnect(connection);
  modelConnections_.clear();
  widestShown_ = 0;
  QTableView::setModel(model);
  if (model) {
    // The table normally learns of new and removed rows through the vertical header's sections.
    // This header has none, so the model's signals ask for the layout directly. The delayed form
    // merges several changes before the next event round into one layout.
    auto relayOut = [this] { scheduleDelayedItemsLayout(); };
    modelConnections_ = {connect(model, &QAbstractItemModel::rowsInserted, this, relayOut),
                         connect(model, &QAbstractItemModel::rowsRemoved, this, relayOut),
                         connect(model, &QAbstractItemModel::rowsMoved, this, relayOut),
                         connect(model, &QAbstractItemModel::modelReset, this, [this] {
                           // After a reset the rows seen before mean nothing, so the number column
                           // may become narrow again.
                           widestShown_ = 0;
                           scheduleDelayedItemsLayout();
                         })};
  }
  // The base call above installs a new selection model and so has already led here through
  // setSelectionModel. Running it again does no harm, since the old connections are dropped first.
  followSelection();
}

void UniformRowTableView::setSelectionModel(QItemSelectionModel* selectionModel) {
  QTableView::setSelectionModel(selectionModel);
  followSelection();
}

// Connected anew for each selection model (Qt takes no unique connection to a lambda, so
// the last ones are dropped by hand): the numbers of selected rows are drawn highlighted.
void UniformRowTableView::followSelection() {
  for (const auto& connection : selectionConnections_) disconnect(connection);
  selectionConnections_.clear();
  auto* selection = selectionModel();
  if (!selection) return;
  auto update = [this] { updateRowNumbers(); };
  selectionConnections_ = {connect(selection, &QItemSelectionModel::selectionChanged, rowNumbers_, update),
                           connect(selection, &QItemSelectionModel::currentChanged, rowNumbers_, update)};
}

void UniformRowTableView::updateRowNumbers() { rowNumbers_->viewport()->update(); }

// At least 1, because rowAt and the paging and range calculations divide by it.
int UniformRowTableView::rowHeight() const { return std::max(1, rowNumbers_->defaultSectionSize()); }

int UniformRowTableView::rowTotal() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// Holds only while the vertical bar scrolls per item with the range that updateGeometries sets,
// one step for each row.
int UniformRowTableView::firstShownRow() const { return verticalScrollBar()->value(); }

// Rows may have been removed since they were seen: with 1500 seen and 80 left, this is 80 and two
// digits are enough.
int UniformRowTableView::widestRowNumber() const { return std::min(widestShown_, rowTotal()); }

// Records the highest row number that has come into sight and tells whether it needs more digits
// than before. The record only grows between resets, so scrolling back up does not make the number
// column jump narrower.
bool UniformRowTableView::noteRowsInSight() {
  const int height = rowHeight();
  // Rounded up, so that a row cut at the bottom counts: 230 pixels with rows of 22 give 11. With
  // row 990 at the top the last number is 1001, which needs a fourth digit if 999 was the highest
  // so far.
  const int inSight = (viewport()->height() + height - 1) / height;
  // Added in 64 bits, since the first row plus the rows in sight could pass the largest int before
  // the minimum is taken.
  const int last = static_cast<int>(std::min<qint64>(rowTotal(), static_cast<qint64>(firstShownRow()) + inSight));
  if (last <= widestShown_) return false;
  // Must be worked out before `widestShown_` changes, because widestRowNumber reads it.
  const bool wider = digitsOf(last) > digitsOf(widestRowNumber());
  widestShown_ = last;
  return wider;
}

int UniformRowTableView::rowAt(int y) const {
  // Without this check a small negative y would find the first row, as integer division rounds
  // toward zero: -5 / 22 is 0. With row 100 at the top, y 50 gives row 102.
  if (y < 0) return -1;
  int row = firstShownRow() + y / rowHeight();
  return row < rowTotal() ? row : -1;
}

int UniformRowTableView::rowViewportPosition(int row) const { return (row - firstShownRow()) * rowHeight(); }

int UniformRowTableView::verticalOffset() const { return firstShownRow() * rowHeight(); }

// Rows cannot be hidden here, as the row header has no sections to hide; only the column decides.
bool UniformRowTableView::isIndexHidden(const QModelIndex& index) const { return isColumnHidden(index.column()); }

QModelIndex UniformRowTableView::indexAt(const QPoint& position) const {
  int row = rowAt(position.y());
  int column = columnAt(position.x());
  if (row < 0 || column < 0 || !model()) return {};
  return model()->index(row, column, rootIndex());
}

QRect UniformRowTableView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isIndexHidden(index))
    return {};
  // The grid line takes the last pixel on the right and at the bottom: a cell of a 100-pixel
  // column in a 22-pixel row is 99x21.
  int gap = showGrid() ? 1 : 0;
  return QRect(columnViewportPosition(index.column()), rowViewportPosition(index.row()),
               columnWidth(index.column()) - gap, rowHeight() - gap);
}

void UniformRowTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isIndexHidden(index)) return;
  // Across: the column comes fully into sight (centred when asked to be).
  auto* across = horizontalScrollBar();
  int left = horizontalHeader()->sectionPosition(index.column());
  int width = columnWidth(index.column());
  int shownWidth = viewport()->width();
  if (horizontalScrollMode() == ScrollPerItem) {
    int visual = horizontalHeader()->visualIndex(index.column());
    if (visual < across->value()) across->setValue(visual);
  } else if (hint == PositionAtCenter) {
    across->setValue(left - (shownWidth - width) / 2);
  } else if (left < across->value()) {
    across->setValue(left);
  } else if (left + width > across->value() + shownWidth) {
    // The minimum keeps the start of a column wider than the view in sight. In a view of 400, a
    // column at 300 that is 200 wide scrolls to 100 and ends at the right edge; one 500 wide
    // scrolls to 300 and begins at the left edge.
    across->setValue(std::min(left, left + width - shownWidth));
  }
  // Down: counted in rows.
  int fully = std::max(1, viewport()->height() / rowHeight());
  int row = index.row();
  int top = firstShownRow();
  switch (hint) {
    case PositionAtTop: top = row; break;
    case PositionAtBottom: top = row - fully + 1; break;
    case PositionAtCenter: top = row - fully / 2; break;
    case EnsureVisible:
      if (row < top)
        top = row;
      else if (row >= top + fully)
        top = row - fully + 1;
      break;
  }
  // The bar keeps the value within its range, so a negative top, as when row 3 is asked for at the
  // bottom, ends at 0.
  verticalScrollBar()->setValue(top);
  update(index);
}

int UniformRowTableView::sizeHintForColumn(int column) const {
  if (!model() || isColumnHidden(column)) return -1;
  ensurePolished();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // The rows in sight, and after them further rows up to the header's precision.
  int rows = rowTotal();
  int first = isVisible() ? firstShownRow() : 0;
  // Header precision as Qt defines it: negative measures all rows, 0 only those in sight, and a
  // positive number that many rows.
  int limit = rowNumbers_->resizeContentsPrecision();
  // With a precision of 1000, row 200 at the top and 5000 rows, rows 200 to 1199 are measured. The
  // number of rows in sight is the least that is measured, as far as there are rows.
  int last = limit < 0 ? rows - 1 : std::min(rows - 1, first + std::max(limit, viewport()->height() / rowHeight()) - 1);
  int hint = 0;
  for (int row = first; row <= last; ++row) {
    auto index = model()->index(row, column, rootIndex());
    hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
  }
  // One pixel more for the grid line that visualRect and the painting take off the cell.
  return showGrid() ? hint + 1 : hint;
}

void UniformRowTableView::paintEvent(QPaintEvent* event) {
  auto* header = horizontalHeader();
  const int rows = rowTotal();
  if (!model() || rows == 0 || header->count() == 0 || !itemDelegate()) return;
  QStyleOptionViewItem base;
  initViewItemOption(&base);
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int height = rowHeight();
  const int gap = showGrid() ? 1 : 0;
  // An exposed area that lies wholly below the last row needs no cells.
  int first = rowAt(std::max(0, area.top()));
  if (first < 0) return;
  int last = rowAt(area.bottom());
  if (last < 0) last = rows - 1;
  // Visual indexes, as the user may have moved columns. -1 means that the edge lies past the
  // columns, which is widened to the first or last column below.
  int left = header->visualIndexAt(area.left());
  int right = header->visualIndexAt(area.right());
  // Right to left, the left edge has the higher visual index. The swap must come before the -1
  // replacements, which take `left` for the lower end.
  if (isRightToLeft()) std::swap(left, right);
  if (left < 0) left = 0;
  if (right < 0) right = header->count() - 1;
  const auto* selection = selectionModel();
  const QModelIndex current = currentIndex();
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  const bool alternate = alternatingRowColors();
  const auto root = rootIndex();
  // Without gaps between cells and with a plain colour behind alternate rows, a row none of
  // whose cells is selected, under the mouse or focused has one panel across the row: drawn
  // once rather than once a cell, where the style worked out its colours again each time.
  const bool panelsPerRow =
      gap == 0 && base.palette.brush(QPalette::Active, QPalette::AlternateBase).style() == Qt::SolidPattern &&
      base.palette.brush(QPalette::Inactive, QPalette::AlternateBase).style() == Qt::SolidPattern;
  std::vector<std::pair<QModelIndex, QStyleOptionViewItem>> cells;
  for (int row = first; row <= last; ++row) {
    int y = rowViewportPosition(row);
    if (alternate) {
      // `base` is reused from row to row, so the flag has to be cleared for even rows as well as
      // set for odd ones.
      if (row & 1)
        base.features |= QStyleOptionViewItem::Alternate;
      else
        base.features &= ~QStyleOptionViewItem::Alternate;
    }
    cells.clear();
    bool anyMarked = false;  // selected, under the mouse or with the focus
    for (int visual = left; visual <= right; ++visual) {
      int column = header->logicalIndex(visual);
      if (header->isSectionHidden(column)) continue;
      auto index = model()->index(row, column, root);
      if (!index.isValid()) continue;
      // A copy for each cell, so that the selection, hover or disabled state of one does not pass
      // to the next.
      QStyleOptionViewItem cell = base;
      cell.rect = QRect(columnViewportPosition(column), y, columnWidth(column) - gap, height - gap);
      if (selection && selection->isSelected(index)) {
        cell.state |= QStyle::State_Selected;
        anyMarked = true;
      }
      if (index == hovered_) {
        cell.state |= QStyle::State_MouseOver;
        anyMarked = true;
      }
      // In a disabled table the state and colours from `base` already hold for the cells, so a
      // single item's flags matter only when the table is enabled.
      if (cell.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
          cell.state &= ~QStyle::State_Enabled;
          group = QPalette::Disabled;
        }
        cell.palette.setCurrentColorGroup(group);
      }
      if (focus && index == current) {
        cell.state |= QStyle::State_HasFocus;
        anyMarked = true;
      }
      cells.emplace_back(index, std::move(cell));
    }
    if (cells.empty()) continue;
    // The shared panel is drawn with the first cell's option, so the other cells must agree with
    // it in colour group and enabled state.
    const bool onePanel =
        panelsPerRow && !anyMarked && std::all_of(cells.begin(), cells.end(), [&](const auto& c) {
          return c.second.palette.currentColorGroup() == cells.front().second.palette.currentColorGroup() &&
                 (c.second.state & QStyle::State_Enabled) == (cells.front().second.state & QStyle::State_Enabled);
        });
    if (onePanel) {
      QStyleOptionViewItem panel = cells.front().second;
      // Found by minimum and maximum because, right to left, the first cell is the rightmost.
      // Cells covering 0 to 99 and 100 to 249 give a panel 250 pixels wide.
      int x1 = INT_MAX, x2 = INT_MIN;
      for (const auto& c : cells) {
        x1 = std::min(x1, c.second.rect.left());
        x2 = std::max(x2, c.second.rect.right());
      }
      panel.rect = QRect(x1, y, x2 - x1 + 1, height);
      style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &panel, &painter, this);
    }
    for (const auto& [index, cell] : cells) {
      // The panel goes first, since the delegate draws on top of it.
      if (!onePanel) style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
      itemDelegateForIndex(index)->paint(&painter, cell, index);
    }
  }
}

void UniformRowTableView::setHovered(const QModelIndex& index) {
  // Hover events arrive for each small move, mostly within one cell; only a change of cell
  // repaints, and then the cell left and the cell entered.
  if (QPersistentModelIndex(index) == hovered_) return;
  if (hovered_.isValid()) update(hovered_);
  hovered_ = index;
  if (hovered_.isValid()) update(hovered_);
}

bool UniformRowTableView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      // Kept after the event, so that a scroll can find the cell under a resting pointer without a
      // new event.
      hoverPosition_ = static_cast<QHoverEvent*>(event)->position().toPoint();
      followHover();
      break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
      hoverPosition_.reset();
      followHover();
      break;
    default: break;
  }
  return QTableView::viewportEvent(event);
}

// Resolves the kept position anew: after a scroll another row lies under it.
void UniformRowTableView::followHover() { setHovered(hoverPosition_ ? indexAt(*hoverPosition_) : QModelIndex()); }

// Qt's own handlers ask the window system where the pointer is at every step of a scroll:
// on X a round trip to the server, which waits while the server is still busy with the
// last frame, and across a network at every turn of the wheel. Hover events say where it
// is without asking.
void UniformRowTableView::verticalScrollbarValueChanged(int value) { scrolled(verticalScrollBar(), value); }

void UniformRowTableView::horizontalScrollbarValueChanged(int value) { scrolled(horizontalScrollBar(), value); }

void UniformRowTableView::scrolled(const QScrollBar* bar, int value) {
  // The base handlers are not called, so their loading of further rows on reaching the end of the
  // range is done here.
  if (value == bar->maximum() && model() && model()->canFetchMore(rootIndex())) model()->fetchMore(rootIndex());
  followHover();
}

void UniformRowTableView::doItemsLayout() {
  QTableView::doItemsLayout();
  // The base layout repaints the cells only; the numbers have a viewport of their own.
  updateRowNumbers();
}

namespace {

// A scroll bar repaints whenever its steps are set, changed or not: at every layout of a
// streaming result, both bars were drawn again for nothing.
void setSteps(QScrollBar* bar, int single, int page) {
  if (bar->singleStep() != single) bar->setSingleStep(single);
  if (bar->pageStep() != page) bar->setPageStep(page);
}

}  // namespace

// The table view's own layout, with rows counted instead of measured through the header.
void UniformRowTableView::updateGeometries() {
  // Setting margins and geometries below can resize the viewport and lead back here, so the nested
  // call returns at once.
  if (inGeometries_) return;
  inGeometries_ = true;
  auto* columns = horizontalHeader();
  // Must come before the header's size hint is read, which depends on the widest number seen. The
  // result is not needed, as the width is taken anew below.
  noteRowsInSight();
  // A hidden header leaves its width or height at 0 and so takes no margin.
  int width = 0;
  if (!rowNumbers_->isHidden())
    width = std::min(std::max(rowNumbers_->minimumWidth(), rowNumbers_->sizeHint().width()), rowNumbers_->maximumWidth());
  int height = 0;
  if (!columns->isHidden())
    height = std::min(std::max(columns->minimumHeight(), columns->sizeHint().height()), columns->maximumHeight());
  const bool reverse = isRightToLeft();
  // Setting the margins lays the scroll area out again even when they are the same.
  QMargins margins = reverse ? QMargins(0, height, width, 0) : QMargins(width, height, 0, 0);
  if (viewportMargins() != margins) setViewportMargins(margins);

  QRect shown = viewport()->geometry();
  int rowNumbersLeft = reverse ? shown.right() + 1 : shown.left() - width;
  rowNumbers_->setGeometry(rowNumbersLeft, shown.top(), width, shown.height());
  int columnsTop = shown.top() - height;
  columns->setGeometry(shown.left(), columnsTop, shown.width(), height);
  // A hidden widget gets no resize event until it is shown, so the header is told directly. The
  // slot is protected, hence the call by name.
  if (columns->isHidden()) QMetaObject::invokeMethod(columns, "updateGeometries");
  if (corner_) {
    bool cornerShown = !columns->isHidden() && !rowNumbers_->isHidden();
    corner_->setHidden(!cornerShown);
    if (cornerShown) corner_->setGeometry(rowNumbersLeft, columnsTop, width, height);
  }

  const int rows = rowTotal();
  const int rowHeight = this->rowHeight();
  QSize size = viewport()->size();
  QSize most = maximumViewportSize();
  const int horizontalLength = columns->length();
  // When all fits without scroll bars, the sizes are counted without them; otherwise a visible bar
  // could keep itself needed. Ten rows of 22 fit in 230 pixels, but not in the 215 left beside a
  // bar. The product is 64-bit because 100 million such rows pass the largest int.
  if (most.width() >= horizontalLength && static_cast<qint64>(most.height()) >= static_cast<qint64>(rows) * rowHeight)
    size = most;

  const int columnCount = columns->count();
  int columnsInView = 0;
  // Counts from the last column back how many fit whole, which tells how far the view has to
  // scroll to show the end. Widths of 100, 100 and 150 in 280 pixels give 2, so the per-item range
  // is 0 to 1.
  for (int sum = 0, visual = columnCount - 1; visual >= 0; --visual) {
    int logical = columns->logicalIndex(visual);
    if (columns->isSectionHidden(logical)) continue;
    sum += columns->sectionSize(logical);
    if (sum > size.width()) break;
    ++columnsInView;
  }
  columnsInView = std::max(columnsInView, 1);
  auto* across = horizontalScrollBar();
  if (horizontalScrollMode() == ScrollPerItem) {
    const int shownColumns = columnCount - columns->hiddenSectionCount();
    across->setRange(0, shownColumns - columnsInView);
    setSteps(across, 1, columnsInView);
    if (columnsInView >= shownColumns) columns->setOffset(0);
  } else {
    // Here the bar counts pixels, and a step is roughly a column: 280 pixels with 2 columns in
    // view make steps of 93.
    setSteps(across, std::max(size.width() / (columnsInView + 1), 2), size.width());
    // When the columns are narrower than the view the maximum is negative, and Qt raises it to the
    // minimum, 0.
    across->setRange(0, horizontalLength - size.width());
  }

  // Down: the scroll bar counts rows, up to the last row fully in sight at the bottom.
  const int fully = std::min(rows, size.height() / rowHeight);
  auto* down = verticalScrollBar();
  // 1000 rows with 10 whole ones in sight give 0 to 990, and at 990 rows 990 to 999 are shown.
  // When all rows fit, the range is empty.
  down->setRange(0, rows - fully);
  setSteps(down, 1, std::max(fully, 1));

  inGeometries_ = false;
  // Calls past QTableView, whose own version would measure the rows through the header and undo
  // the ranges set above.
  QAbstractItemView::updateGeometries();
}

void UniformRowTableView::scrollContentsBy(int dx, int dy) {
  // Sideways the base does the work, moving the column header along; it gets 0 for dy because it
  // would take the rows' places from the header.
  if (dx) QTableView::scrollContentsBy(dx, 0);
  // dy is the change of the bar's value, so it is in rows: -3 moves the picture up by 66 pixels
  // when rows are 22 high.
  if (dy) {
    // The numbers move with their rows; only those coming into sight are drawn.
    viewport()->scroll(0, dy * rowHeight());
    rowNumbers_->viewport()->scroll(0, dy * rowHeight());
    // Numbers with a further digit have come into sight, so the header needs more width.
    if (noteRowsInSight()) updateGeometries();
  }
}

QModelIndex UniformRowTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  auto* header = horizontalHeader();
  const int rows = rowTotal();
  if (!model() || rows == 0 || header->count() == 0) return {};
  // The next shown column from a visual index in a direction; -1 when there is none.
  auto nextColumn = [header](int visual, int step) {
    for (int v = visual + step; v >= 0 && v < header->count(); v += step)
      if (!header->isSectionHidden(header->logicalIndex(v))) return v;
    return -1;
  };
  const int firstColumn = nextColumn(-1, 1);
  // Starting one past the end finds the last shown column, as starting at -1 finds the first. If
  // there is no first, all columns are hidden and there is nowhere to go.
  const int lastColumn = nextColumn(header->count(), -1);
  if (firstColumn < 0) return {};
  QModelIndex current = currentIndex();
  if (!current.isValid()) return model()->index(0, header->logicalIndex(firstColumn), rootIndex());
  int row = current.row();
  int visual = header->visualIndex(current.column());
  const int page = std::max(1, viewport()->height() / rowHeight());
  // The left and right keys follow the screen, while the visual indexes run from the right here.
  // Next and previous follow the index order and stay as they are.
  if (isRightToLeft()) {
    if (action == MoveLeft)
      action = MoveRight;
    else if (action == MoveRight)
      action = MoveLeft;
  }
  switch (action) {
    case MoveUp: row = std::max(0, row - 1); break;
    case MoveDown: row = std::min(rows - 1, row + 1); break;
    case MovePageUp: row = std::max(0, row - page); break;
    case MovePageDown: row = std::min(rows - 1, row + page); break;
    case MoveLeft:
      // At the edge no further column is found and the cursor stays where it is.
      if (int v = nextColumn(visual, -1); v >= 0) visual = v;
      break;
    case MoveRight:
      if (int v = nextColumn(visual, 1); v >= 0) visual = v;
      break;
    case MoveHome:
      visual = firstColumn;
      if (modifiers & Qt::ControlModifier) row = 0;
      break;
    case MoveEnd:
      visual = lastColumn;
      if (modifiers & Qt::ControlModifier) row = rows - 1;
      break;
    // Goes on to the first shown column of the next row after the last one; in the very last cell
    // it stays. MovePrevious mirrors this.
    case MoveNext:
      if (int v = nextColumn(visual, 1); v >= 0)
        visual = v;
      else if (row + 1 < rows) {
        ++row;
        visual = firstColumn;
      }
      break;
    case MovePrevious:
      if (int v = nextColumn(visual, -1); v >= 0)
        visual = v;
      else if (row > 0) {
        --row;
        visual = lastColumn;
      }
      break;
  }
  return model()->index(row, header->logicalIndex(visual), rootIndex());
}

void UniformRowTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel() || !model()) return;
  QRect r = rect.normalized();
  // Right to left, the lower columns lie at the right, so the corners are taken from the opposite
  // sides.
  auto topLeft = indexAt(QPoint(isRightToLeft() ? r.right() : r.left(), r.top()));
  auto bottomRight = indexAt(QPoint(isRightToLeft() ? r.left() : r.right(), r.bottom()));
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  auto root = rootIndex();
  QItemSelection selection(
      model()->index(std::min(topLeft.row(), bottomRight.row()), std::min(topLeft.column(), bottomRight.column()), root),
      model()->index(std::max(topLeft.row(), bottomRight.row()), std::max(topLeft.column(), bottomRight.column()), root));
  selectionModel()->select(selection, command);
}

QRegion UniformRowTableView::visualRegionForSelection(const QItemSelection& selection) const {
  // Only what is in sight: a selected range may span millions of rows.
  QRegion region;
  const int first = firstShownRow();
  // One row more than fits whole, so a row cut at the bottom is covered. With 230 pixels, rows of
  // 22 and row 500 at the top, a selection of a million rows is cut to rows 500 to 511.
  const int last = first + viewport()->height() / rowHeight() + 1;
  for (const auto& range : selection) {
    if (!range.isValid() || range.parent() != rootIndex()) continue;
    int top = std::max(range.top(), first);
    int bottom = std::min(range.bottom(), last);
    if (top > bottom) continue;
    int x1 = INT_MAX, x2 = INT_MIN;
    for (int column : {range.left(), range.right()}) {
      if (isColumnHidden(column)) continue;
      int x = columnViewportPosition(column);
      x1 = std::min(x1, x);
      x2 = std::max(x2, x + columnWidth(column));
    }
    if (x1 >= x2) continue;
    region += QRect(x1, rowViewportPosition(top), x2 - x1, (bottom - top + 1) * rowHeight());
  }
  return region;
}

void UniformRowTableView::selectRow(int row) {
  if (row < 0 || row >= rowTotal() || !selectionModel()) return;
  // The row becomes the anchor, so a later Shift-click on a number extends from it.
  rowAnchor_ = row;
  int column = std::max(0, columnAt(isRightToLeft() ? viewport()->width() - 1 : 0));
  // The current cell moves without touching the selection; the call after it replaces the
  // selection with the whole row.
  selectionModel()->setCurrentIndex(model()->index(row, column, rootIndex()), QItemSelectionModel::NoUpdate);
  selectionModel()->select(model()->index(row, column, rootIndex()),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void UniformRowTableView::selectRowsFromNumbers(int row, Qt::KeyboardModifiers modifiers, bool dragging) {
  auto* selection = selectionModel();
  if (!selection || row < 0 || row >= rowTotal()) return;
  const bool adds = modifiers & Qt::ControlModifier;
  const bool extends = dragging || (modifiers & Qt::ShiftModifier);
  // The anchor stays while extending: after a click on row 5, Shift-click on 9 selects 5 to 9, and
  // then on 2 selects 2 to 5. An anchor beyond the present rows, as after a smaller result, is
  // replaced by the row clicked.
  if (!extends || rowAnchor_ < 0 || rowAnchor_ >= rowTotal()) rowAnchor_ = row;
  auto root = rootIndex();
  int columns = model()->columnCount(root);
  if (columns == 0) return;
  int top = extends ? std::min(rowAnchor_, row) : row;
  int bottom = extends ? std::max(rowAnchor_, row) : row;
  QItemSelection rows(model()->index(top, 0, root), model()->index(bottom, columns - 1, root));
  // A plain click or drag replaces the selection, Ctrl on one row toggles it, and Ctrl while
  // extending adds the range.
  QItemSelectionModel::SelectionFlags how = !adds    ? QItemSelectionModel::ClearAndSelect
                                            : extends ? QItemSelectionModel::Select
                                                      : QItemSelectionModel::Toggle;
  // Keeps the current column, so that moving on by keyboard continues in it; column 0 is used when
  // there is no current cell.
  selection->setCurrentIndex(model()->index(row, std::max(0, currentIndex().column()), root),
                             QItemSelectionModel::NoUpdate);
  selection->select(rows, how | QItemSelectionModel::Rows);
}

}  // namespace orvel
