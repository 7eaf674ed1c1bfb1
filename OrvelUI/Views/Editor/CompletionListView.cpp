/*
 * Draws the rows of the completion popup and turns a press on a row into an accepted item.
 * CompletionListView owns a CompletionListModel, which exposes the shared CompletionPopupModel as
 * Qt roles, and a CompletionRowDelegate, which reads those roles back to paint. The popup model
 * holds the state: itemsChanged resets the rows, while selectionChanged repaints them and scrolls
 * to the highlighted one. Row geometry comes from columns(), and rowWidth() adds up the same
 * margins so that the popup controller can size its panel to the widest row.
 */
#include "OrvelUI/Views/Editor/CompletionListView.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLCompletion.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

const QColor accent(0x0A, 0x84, 0xFF);

// Pixels shared by rowWidth() and place(): the two must agree, or a panel sized for the widest row
// would cut it. paint() uses the same 7 and 16 as plain numbers, so a change here has to be made
// there too.
constexpr int margin = 7, iconWidth = 16, gap = 12;

}  // namespace

QFont CompletionRowDelegate::labelFont() {
  QFont font = OrvelTheme::Typeface::fixedPitch();
  // The factors after 12.5 cancel out (0.75 * 96 / 72 = 1), so the label is set at 12.5 points,
  // and the detail below at 11 by the same sum.
  font.setPointSizeF(12.5 * 0.75 * 96.0 / 72.0);
  return font;
}

// The detail's smaller font, after the list's own.
QFont CompletionRowDelegate::detailFont(const QFont& listFont) {
  QFont font = listFont;
  font.setPointSizeF(11 * 0.75 * 96.0 / 72.0);
  return font;
}

CompletionListModel::CompletionListModel(CompletionPopupModel* model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
  items_ = model_->itemsChanged.connect([this] {
    beginResetModel();
    endResetModel();
  });
  selection_ = model_->selectionChanged.connect([this] {
    // The signal does not say which row lost the highlight, so the whole range is announced,
    // limited to the one role that changed. With no rows, index(rowCount() - 1) would be invalid,
    // hence the test.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {selectedRole});
  });
}

int CompletionListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(model_->items().size());
}

QVariant CompletionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& item = model_->items()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case displayRole:
      return QString::fromStdString(item.display);
    case insertRole:
      return QString::fromStdString(item.insert);
    case iconRole:
      return QString::fromStdString(item.icon);
    case detailRole:
      return QString::fromStdString(item.detail);
    case queryRole:
      return QString::fromStdString(model_->query());
    case selectedRole:
      return index.row() == model_->selectedIndex();
    default:
      return {};
  }
}

// Walks the label by grapheme, since the match offsets count graphemes while QTextLayout wants
// UTF-16 positions. With graphemes of 1, 2 and 1 units and offsets 1 and 2, the ranges are (1, 2)
// and (3, 1). Offsets must rise: next moves on only when its offset is met.
std::vector<std::pair<int, int>> CompletionRowDelegate::highlightedRanges(const QString& query, const QString& label) {
  auto offsets = CompletionProvider::matchOffsets(query.toStdString(), label.toStdString());
  auto characters = editortext::graphemes(label.toStdU16String());
  std::vector<std::pair<int, int>> ranges;
  int start = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    int width = static_cast<int>(characters[i].size());
    if (next < offsets.size() && offsets[next] == i) {
      ranges.emplace_back(start, width);
      ++next;
    }
    start += width;
  }
  return ranges;
}

// For a 360-pixel row at x = 0, right is 359 - 7 = 352 and left is 30. A label of 100 and a detail
// of 50 both fit, the detail starting at x = 302. A label of 300 leaves the detail 352 - 342 = 10
// pixels, below the least of 24, so it is dropped. A detail narrower than 24 by itself is shown
// whole or not at all.
CompletionRowDelegate::Columns CompletionRowDelegate::columns(const QRect& row, int left, int labelAdvance,
                                                              int detailAdvance) {
  constexpr int shortestDetail = 24;
  int right = row.right() - margin;
  int labelWidth = std::max(0, std::min(labelAdvance, right - left));
  int detailLeft = left + labelWidth + gap;
  int detailWidth = detailAdvance > 0 ? std::min(detailAdvance, right - detailLeft) : 0;
  if (detailWidth < std::min(detailAdvance, shortestDetail)) detailWidth = 0;
  // The detail stands at the right edge, as far from the label as it can.
  if (detailWidth > 0) detailLeft = right - detailWidth;
  return {left, labelWidth, detailLeft, detailWidth};
}

namespace {

// Whole pixels enough for the text: the rounded advance can fall short of the laid-out
// width by a fraction, and a text given that much less is elided.
int advance(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

int boldAdvance(const QString& label) {
  QFont bold = CompletionRowDelegate::labelFont();
  bold.setBold(true);
  // Plain letters are no wider than bold ones: the whole label in bold bounds it.
  return std::max(advance(bold, label), advance(CompletionRowDelegate::labelFont(), label));
}

}  // namespace

// The inverse of columns(): a label of 100 and a detail of 50 need 7 + 16 + 7 + 100 + 7 + 1 + 12 +
// 50 = 200 pixels. In a row that wide, right is 192, and the 50 pixels from 142 on are just the
// detail.
int CompletionRowDelegate::rowWidth(const QString& label, const QString& detail, const QFont& listFont) {
  // One more for the row's last pixel, which its right edge (QRect::right) leaves out.
  int width = margin + iconWidth + margin + boldAdvance(label) + margin + 1;
  if (!detail.isEmpty()) width += gap + advance(detailFont(listFont), detail);
  return width;
}

CompletionRowDelegate::Columns CompletionRowDelegate::place(const QRect& row, const QString& label,
                                                            const QString& detail, const QFont& listFont) {
  return columns(row, row.left() + margin + iconWidth + margin, boldAdvance(label),
                 detail.isEmpty() ? 0 : advance(detailFont(listFont), detail));
}

// No width of its own: a row spans the list's visible width, which the popup sets from its
// widest row. (A width taken from the row's rect stays with the list's first uniform size and
// leaves the rows wider than the list once it narrows.)
QSize CompletionRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {1, CompletionListView::rowHeight};
}

void CompletionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  bool selected = index.data(CompletionListModel::selectedRole).toBool();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QRect row = option.rect;
  if (selected) {
    QPainterPath path;
    path.addRoundedRect(row, 5, 5);
    painter->fillPath(path, accent);
  }
  QColor primary = selected ? Qt::white : option.palette.color(QPalette::Text);
  QColor secondary = selected ? QColor(255, 255, 255, 191) : option.palette.color(QPalette::PlaceholderText);
  int x = row.left() + 7;
  auto icon = themeSymbol(index.data(CompletionListModel::iconRole).toString());
  icon.paint(painter, QRect(x, row.top() + (row.height() - 14) / 2, 16, 14));
  x += 16 + 7;

  QString detail = index.data(CompletionListModel::detailRole).toString();
  const QFont detailFont = CompletionRowDelegate::detailFont(option.font);
  QFontMetrics detailMetrics(detailFont);
  QString label = index.data(CompletionListModel::displayRole).toString();
  auto place = CompletionRowDelegate::place(row, label, detail, option.font);

  QTextLayout layout(label, labelFont());
  QList<QTextLayout::FormatRange> formats;
  QFont bold = labelFont();
  bold.setBold(true);
  for (auto [start, length] : highlightedRanges(index.data(CompletionListModel::queryRole).toString(), label)) {
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = length;
    range.format.setForeground(selected ? QColor(Qt::yellow) : QColor(0xFF, 0x95, 0x00));
    range.format.setFont(bold);
    formats.push_back(range);
  }
  layout.setFormats(formats);
  layout.beginLayout();
  auto line = layout.createLine();
  // Laid out at the label's full width even where its column is narrower: a narrower line would
  // wrap at a word, and only one line is created. The clip rectangle below cuts what does not fit.
  line.setLineWidth(std::max(place.labelWidth, boldAdvance(label)));
  layout.endLayout();
  painter->setPen(primary);
  painter->setClipRect(QRect(place.labelLeft, row.top(), place.labelWidth, row.height()));
  layout.draw(painter, QPointF(x, row.top() + (row.height() - line.height()) / 2));
  painter->setClipping(false);

  if (place.detailWidth > 0) {
    painter->setFont(detailFont);
    painter->setPen(secondary);
    painter->drawText(QRect(place.detailLeft, row.top(), place.detailWidth, row.height()),
                      Qt::AlignVCenter | Qt::AlignRight,
                      detailMetrics.elidedText(detail, Qt::ElideRight, place.detailWidth));
  }
  painter->restore();
}

CompletionListView::CompletionListView(CompletionPopupModel* model, std::function<void(const CompletionItem&)> onAccept,
                                       QWidget* parent)
    : QListView(parent), model_(model), onAccept_(std::move(onAccept)) {
  setObjectName(QStringLiteral("completionList"));
  setModel(new CompletionListModel(model, this));
  setItemDelegate(new CompletionRowDelegate(this));
  setUniformItemSizes(true);
  // The highlight comes from the popup model through selectedRole; Qt's own selection would be a
  // second one.
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Five pixels on each side are the 10 that CompletionPopupController::show adds to the rows'
  // width and height.
  setViewportMargins(5, 5, 5, 5);
  selection_ = model_->selectionChanged.connect([this] {
    auto index = this->model()->index(model_->selectedIndex(), 0);
    if (index.isValid()) scrollTo(index);
  });
}

// Accepts on the press itself and does not call the base class, so QListView starts no selection
// or drag. The row is checked against the popup model's items before it is used to index them.
void CompletionListView::mousePressEvent(QMouseEvent* event) {
  auto index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  auto row = static_cast<std::size_t>(index.row());
  if (row < model_->items().size() && onAccept_) onAccept_(model_->items()[row]);
  event->accept();
}

}  // namespace orvel
