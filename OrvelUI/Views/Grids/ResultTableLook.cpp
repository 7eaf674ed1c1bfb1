#include "OrvelUI/Views/Grids/ResultTableLook.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontDatabase>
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
  auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  table->setFont(font);
  table->setAlternatingRowColors(true);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setItemDelegate(new ResultCellDelegate(table));
  auto* rows = table->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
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

const QStaticText& ResultCellDelegate::shapedLine(const QString& text, const QFont& font, int width) const {
  if (font != shapedFont_) {
    shaped_.clear();
    shapedFont_ = font;
  }
  QString key = QString::number(width) + QLatin1Char('\t') + text;
  if (auto* line = shaped_.object(key)) return *line;
  // Shaped whole first: most cells fit, and eliding first would shape each one twice.
  auto* line = new QStaticText(text);
  line->setTextFormat(Qt::PlainText);
  line->prepare(QTransform(), font);
  if (line->size().width() > width) {
    line->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    line->prepare(QTransform(), font);
  }
  shaped_.insert(key, line);
  return *shaped_.object(key);
}

void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = cell.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  QString text = std::move(cell.text);
  cell.text.clear();
  // Background, selection and focus as the style draws them, without the text.
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  if (!text.isEmpty()) {
    int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
    if (area.width() > 0) {
      const QStaticText& line = shapedLine(text, cell.font, area.width());
      QSizeF size = line.size();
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
      painter->drawStaticText(QPointF(x, y), line);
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
