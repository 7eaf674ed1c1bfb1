#include "OrvelUI/Views/Grids/ResultTableLook.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QRegularExpression>
#include <QTableView>

namespace orvel {

namespace {

// Painting only needs what fits on one line of a column.
constexpr qsizetype kLongestPaintedText = 4096;

}  // namespace

void applyResultTableLook(QTableView* table, int columnWidth) {
  auto font = OrvelTheme::Typeface::fixedPitch();
  font.setPixelSize(12);
  table->setFont(font);
  table->setAlternatingRowColors(true);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  // Cells are selected one by one or as a range; the row numbers at the left select rows.
  table->setSelectionBehavior(QAbstractItemView::SelectItems);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setItemDelegate(new ResultCellDelegate(table));
  auto* rows = table->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setSectionsClickable(true);
  rows->setHighlightSections(true);
  rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rows->setDefaultSectionSize(22);
  auto* columns = table->horizontalHeader();
  columns->setSectionsMovable(false);
  columns->setStretchLastSection(false);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setMinimumSectionSize(40);
  columns->setDefaultSectionSize(columnWidth);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  new ColumnWidthKeeper(table, columnWidth);
}

QString ResultCellDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  auto text = QStyledItemDelegate::displayText(value, locale);
  // One line per cell: what follows the first line break is cut like a too-wide line.
  static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
  auto lineEnd = text.indexOf(lineBreak);
  if (lineEnd >= 0) return text.left(std::min(lineEnd, kLongestPaintedText)) + QChar(0x2026);
  if (text.size() > kLongestPaintedText) return text.left(kLongestPaintedText) + QChar(0x2026);
  return text;
}

void ResultCellDelegate::useFont(const QFont& font) const {
  if (font == linesFont_) return;
  lines_.clear();
  linesFont_ = font;
  plainGlyphs_ = {};
  // Printable ASCII in a fixed-pitch font has nothing to shape: each character is its own
  // glyph, one advance apart. Kept only when the font has every one of those glyphs at the
  // same advance, and the ellipsis.
  QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid() || !QFontInfo(font).fixedPitch()) return;
  QString printable;
  for (char16_t c = firstPlainCharacter; c <= lastPlainCharacter; ++c) printable += QChar(c);
  printable += QChar(0x2026);
  auto glyphs = raw.glyphIndexesForString(printable);
  if (glyphs.size() != printable.size() || glyphs.contains(0)) return;
  auto advances = raw.advancesForGlyphIndexes(glyphs);
  for (qsizetype i = 0; i + 1 < advances.size(); ++i)
    if (advances[i] != advances[0]) return;
  plainGlyphs_.font = raw;
  plainGlyphs_.indexes = glyphs;
  plainGlyphs_.advance = advances[0].x();
  plainGlyphs_.ellipsisAdvance = advances.back().x();
  QStaticText probe(QStringLiteral("M"));
  probe.setTextFormat(Qt::PlainText);
  probe.prepare(QTransform(), font);
  plainGlyphs_.lineHeight = probe.size().height();
  plainGlyphs_.ascent = QFontMetricsF(font).ascent();
}

bool ResultCellDelegate::layOutPlainGlyphs(const QString& text, int width, CellLine& line) const {
  if (plainGlyphs_.indexes.isEmpty()) return false;
  for (QChar c : text)
    if (c.unicode() < firstPlainCharacter || c.unicode() > lastPlainCharacter) return false;
  const qreal advance = plainGlyphs_.advance;
  qsizetype shown = text.size();
  bool elided = shown * advance > width;
  if (elided) shown = std::max<qsizetype>(0, static_cast<qsizetype>((width - plainGlyphs_.ellipsisAdvance) / advance));
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(shown + 1);
  positions.reserve(shown + 1);
  for (qsizetype i = 0; i < shown; ++i) {
    indexes.push_back(plainGlyphs_.indexes[text[i].unicode() - firstPlainCharacter]);
    positions.push_back(QPointF(i * advance, plainGlyphs_.ascent));
  }
  if (elided) {
    indexes.push_back(plainGlyphs_.indexes.back());
    positions.push_back(QPointF(shown * advance, plainGlyphs_.ascent));
  }
  line.glyphs.setRawFont(plainGlyphs_.font);
  line.glyphs.setGlyphIndexes(indexes);
  line.glyphs.setPositions(positions);
  line.size = QSizeF(shown * advance + (elided ? plainGlyphs_.ellipsisAdvance : 0), plainGlyphs_.lineHeight);
  return true;
}

const ResultCellDelegate::CellLine& ResultCellDelegate::cellLine(const QString& text, const QFont& font,
                                                                   int width) const {
  useFont(font);
  QString key = QString::number(width) + QLatin1Char('\t') + text;
  if (auto* line = lines_.object(key)) return *line;
  auto* line = new CellLine;
  if (!layOutPlainGlyphs(text, width, *line)) {
    // Shaped whole first: most cells fit, and eliding first would shape each one twice.
    line->shaped.setText(text);
    line->shaped.setTextFormat(Qt::PlainText);
    line->shaped.prepare(QTransform(), font);
    if (line->shaped.size().width() > width) {
      line->shaped.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
      line->shaped.prepare(QTransform(), font);
    }
    line->size = line->shaped.size();
  }
  lines_.insert(key, line);
  return *lines_.object(key);
}

QRect ResultCellDelegate::textArea(const QStyleOptionViewItem& cell, const QStyle* style) const {
  // Where the style puts a cell's text depends on the cell's size and layout, not on where
  // the cell is; working it out lays the whole item out, so it is kept until those change.
  TextAreaKey key{cell.rect.size(), cell.direction, cell.features, cell.displayAlignment};
  if (!(key == textAreaKey_)) {
    QStyleOptionViewItem sized = cell;
    sized.rect.moveTo(0, 0);
    int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    textAreaInCell_ = style->subElementRect(QStyle::SE_ItemViewItemText, &sized, cell.widget).adjusted(margin, 0, -margin, 0);
    textAreaKey_ = key;
  }
  return textAreaInCell_.translated(cell.rect.topLeft());
}

void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = cell.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  QString text = std::move(cell.text);
  cell.text.clear();
  // Background, selection and focus as the style draws them, without the text. A cell
  // without focus has no more than its panel, which the style draws without laying the
  // whole item out first.
  if (cell.state & QStyle::State_HasFocus)
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  else
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
  if (!text.isEmpty()) {
    QRect area = textArea(cell, style);
    if (area.width() > 0) {
      const CellLine& line = cellLine(text, cell.font, area.width());
      QSizeF size = line.size;
      qreal x = area.left();
      if (cell.displayAlignment & Qt::AlignRight) x = area.right() + 1 - size.width();
      if (cell.displayAlignment & Qt::AlignHCenter) x = area.left() + (area.width() - size.width()) / 2;
      qreal y = area.top() + (area.height() - size.height()) / 2;
      QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                   : !(cell.state & QStyle::State_Active) ? QPalette::Inactive
                                                                          : QPalette::Normal;
      painter->save();
      painter->setFont(cell.font);
      painter->setPen(cell.palette.color(
          group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
      painter->setClipRect(area);
      if (line.glyphs.isEmpty())
        painter->drawStaticText(QPointF(x, y), line.shaped);
      else
        painter->drawGlyphRun(QPointF(x, y), line.glyphs);
      painter->restore();
    }
  }
  painter->save();
  painter->setPen(option.palette.color(QPalette::Mid));
  painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
  painter->restore();
}

ColumnWidthKeeper::ColumnWidthKeeper(QTableView* table, int columnWidth)
    : QObject(table), table_(table), columnWidth_(columnWidth) {
  if (auto* model = table->model()) {
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ColumnWidthKeeper::remember);
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnWidthKeeper::restore);
  }
}

std::vector<QString> ColumnWidthKeeper::titles() const {
  std::vector<QString> result;
  auto* model = table_->model();
  if (!model) return result;
  for (int i = 0; i < model->columnCount(); ++i) result.push_back(model->headerData(i, Qt::Horizontal).toString());
  return result;
}

void ColumnWidthKeeper::remember() {
  auto current = titles();
  // An empty column list comes between two results; keep what the last real one had.
  if (current.empty()) return;
  rememberedTitles_ = std::move(current);
  rememberedWidths_.clear();
  for (std::size_t i = 0; i < rememberedTitles_.size(); ++i)
    rememberedWidths_.push_back(table_->horizontalHeader()->sectionSize(static_cast<int>(i)));
}

void ColumnWidthKeeper::restore() {
  auto current = titles();
  bool same = !current.empty() && current == rememberedTitles_;
  for (std::size_t i = 0; i < current.size(); ++i)
    table_->horizontalHeader()->resizeSection(static_cast<int>(i), same ? rememberedWidths_[i] : columnWidth_);
}

}  // namespace orvel
