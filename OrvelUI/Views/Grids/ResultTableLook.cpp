#include "OrvelUI/Views/Grids/ResultTableLook.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/Grids/UniformRowTableView.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTableView>

namespace orvel {

namespace {

// Painting only needs what fits on one line of a column.
constexpr qsizetype kLongestPaintedText = 4096;

// Whether a line break ends a cell's first line.
bool isLineBreak(QChar c) {
  char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// The scroll area lays its scroll bars out again (raising both, which repaints them)
// whenever the vertical range changes, though only a range that comes to need a bar or no
// longer needs one moves anything: that is when the layout is asked for here. Left as it
// is when the scroll area has no such slot.
void keepScrollBarsInPlace(QTableView* table) {
  const char* layOut = "_q_showOrHideScrollBars()";
  if (table->metaObject()->indexOfMethod(layOut) < 0) return;
  auto* bar = table->verticalScrollBar();
  if (!QObject::disconnect(bar, SIGNAL(rangeChanged(int,int)), table, SLOT(_q_showOrHideScrollBars()))) return;
  auto needed = std::make_shared<std::optional<bool>>();
  QObject::connect(bar, &QScrollBar::rangeChanged, table, [table, needed](int minimum, int maximum) {
    bool now = minimum < maximum;
    if (*needed == now) return;
    *needed = now;
    QMetaObject::invokeMethod(table, "_q_showOrHideScrollBars", Qt::QueuedConnection);
  });
}

// Draws on `image` piece by piece, each piece under a clip of the device's own that the
// drawing cannot widen: then every line and fill stays within its piece, yet each pixel is
// what one drawing of the whole would have made (moved or clipped by the painter instead,
// a curve is flattened or a clip replaced differently, and edges land a shade apart).
void drawInPieces(QImage& image, const QList<QRect>& pieces,
                  const std::function<void(QPainter&, const QRect& piece)>& draw) {
  auto* engine = image.paintEngine();
  for (const QRect& piece : pieces) {
    engine->setSystemClip(QRegion(piece));
    QPainter painter(&image);
    draw(painter, piece);
  }
  engine->setSystemClip(QRegion());
}

// What a bar draws over its groove. The groove does not move with these: it is drawn once
// for the bar's size and state, and each new look draws them over a copy of it, as the
// style's own drawing puts them there, in the pieces they lie in and with only the parts
// each piece meets.
constexpr QStyle::SubControl kOnTop[] = {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubLine,
                                         QStyle::SC_ScrollBarAddLine};

// Whether a piece (in device pixels) meets `area` (in the widget's) or the pixel around
// it, where a style softens an edge.
bool meets(const QRect& piece, qreal ratio, const QRect& area) {
  return QRectF(area.adjusted(-1, -1, 1, 1))
      .intersects(QRectF(QPointF(piece.topLeft()) / ratio, QSizeF(piece.size()) / ratio));
}

// The pieces along the long side of a picture of `size` device pixels: lines along them
// and the outline of a rectangle in one of them, two lines along and two across, stay below
// the 96 spans (a span a pixel along a line, a row of a gradient) from which the raster
// engine shares a fill out among its threads and waits for them.
QList<QRect> piecesAlong(QSize size, Qt::Orientation along) {
  const bool vertical = along == Qt::Vertical;
  const int length = vertical ? size.height() : size.width();
  const int thickness = vertical ? size.width() : size.height();
  const int step = std::clamp(47 - thickness, 8, 32);
  QList<QRect> result;
  for (int start = 0; start < length; start += step) {
    int piece = std::min(step, length - start);
    result.push_back(vertical ? QRect(0, start, thickness, piece) : QRect(start, 0, piece, thickness));
  }
  return result;
}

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
  table->setVerticalScrollBar(new ResultScrollBar(Qt::Vertical, table));
  table->setHorizontalScrollBar(new ResultScrollBar(Qt::Horizontal, table));
  // The view connects these to the scroll bars it was made with; replaced ones lose them.
  QObject::connect(table->verticalScrollBar(), SIGNAL(actionTriggered(int)), table, SLOT(verticalScrollbarAction(int)),
                   Qt::UniqueConnection);
  QObject::connect(table->verticalScrollBar(), SIGNAL(valueChanged(int)), table,
                   SLOT(verticalScrollbarValueChanged(int)), Qt::UniqueConnection);
  QObject::connect(table->horizontalScrollBar(), SIGNAL(actionTriggered(int)), table,
                   SLOT(horizontalScrollbarAction(int)), Qt::UniqueConnection);
  QObject::connect(table->horizontalScrollBar(), SIGNAL(valueChanged(int)), table,
                   SLOT(horizontalScrollbarValueChanged(int)), Qt::UniqueConnection);
  keepScrollBarsInPlace(table);
  auto* columns = table->horizontalHeader();
  columns->setSectionsMovable(false);
  columns->setStretchLastSection(false);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setMinimumSectionSize(40);
  columns->setDefaultSectionSize(columnWidth);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  new ColumnWidthKeeper(table, columnWidth);
}

ResultScrollBar::Look ResultScrollBar::look() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return look(option);
}

ResultScrollBar::Look ResultScrollBar::look(const QStyleOptionSlider& option) const {
  return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
          option.minimum == option.maximum, option.sliderValue <= option.minimum,
          option.sliderValue >= option.maximum};
}

void ResultScrollBar::sliderChange(SliderChange change) {
  if ((change == SliderRangeChange || change == SliderValueChange) && painted_ && *painted_ == look()) return;
  QScrollBar::sliderChange(change);
}

bool ResultScrollBar::Picture::sameAs(const Picture& other) const {
  return look == other.look && drawnAlike(other);
}

bool ResultScrollBar::Picture::drawnAlike(const Picture& other) const {
  return look.empty == other.look.empty && size == other.size && ratio == other.ratio && state == other.state &&
         direction == other.direction && palette == other.palette && style == other.style;
}

QList<QRect> ResultScrollBar::pieces(qreal ratio) const {
  return piecesAlong((QSizeF(size()) * ratio).toSize(), orientation());
}

const QImage& ResultScrollBar::picture(const QStyleOptionSlider& option) {
  const qreal ratio = devicePixelRatioF();
  Picture wanted{look(option), size(), ratio, option.state, option.direction, palette().cacheKey(), style(), {}};
  for (qsizetype i = 0; i < pictures_.size(); ++i)
    if (pictures_[i].sameAs(wanted)) {
      if (i > 0) pictures_.move(i, 0);
      return pictures_.front().image;
    }
  // Grooves are shared by the bars of every grid: a new grid of the same size, and so the
  // first rows of every result after the first, finds its grooves drawn.
  static QList<Picture> grooves;  // the latest first
  auto groove = std::find_if(grooves.begin(), grooves.end(), [&](const Picture& p) { return p.drawnAlike(wanted); });
  if (groove == grooves.end()) {
    QImage under((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    under.setDevicePixelRatio(ratio);
    under.fill(Qt::transparent);
    QStyleOptionSlider grooveOnly = option;
    for (auto part : kOnTop) grooveOnly.subControls &= ~part;
    drawInPieces(under, pieces(ratio), [&](QPainter& painter, const QRect&) {
      style()->drawComplexControl(QStyle::CC_ScrollBar, &grooveOnly, &painter, this);
    });
    grooves.prepend(wanted);
    grooves.front().image = std::move(under);
    if (grooves.size() > 8) grooves.removeLast();  // a few sizes and states: both bars, a window or two
    groove = grooves.begin();
  }
  std::vector<std::pair<QStyle::SubControl, QRect>> parts;
  for (auto part : kOnTop)
    if (option.subControls & part)
      parts.emplace_back(part, style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this));
  auto partsMet = [&](const QRect& piece) {
    QStyle::SubControls met;
    for (const auto& [part, area] : parts)
      if (meets(piece, ratio, area)) met |= part;
    return met;
  };
  QList<QRect> touched;
  for (const QRect& piece : pieces(ratio))
    if (partsMet(piece)) touched.push_back(piece);
  QImage image = groove->image.copy();
  drawInPieces(image, touched, [&](QPainter& painter, const QRect& piece) {
    QStyleOptionSlider inPiece = option;
    inPiece.subControls = partsMet(piece);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &inPiece, &painter, this);
  });
  wanted.image = std::move(image);
  pictures_.prepend(std::move(wanted));
  // The bar at the top, at the end and wherever it was left: a few looks come back.
  if (pictures_.size() > 4) pictures_.removeLast();
  return pictures_.front().image;
}

void ResultScrollBar::paintEvent(QPaintEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  painted_ = look(option);
  // Pressed or under the mouse, the style marks the part in question, which only the bar
  // itself knows; a bar that fades in and out changes as it animates.
  if (pressed_ || underMouse() || style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this))
    return QScrollBar::paintEvent(event);
  option.subControls = QStyle::SC_All;
  option.activeSubControls = QStyle::SC_None;
  const QImage& image = picture(option);
  const qreal ratio = image.devicePixelRatio();
  QPainter painter(this);
  // Copied piece by piece too: under a clip that is not one rectangle the copy is itself a
  // fill of a span per row.
  for (const QRect& piece : pieces(ratio))
    painter.drawImage(QRectF(QPointF(piece.topLeft()) / ratio, QSizeF(piece.size()) / ratio), image, QRectF(piece));
}

void ResultScrollBar::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  QScrollBar::mousePressEvent(event);
}

void ResultScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  QScrollBar::mouseReleaseEvent(event);
}

void updateGeometriesKeepingScrollBars(QTableView* table, const std::function<void()>& updateGeometries) {
  struct Kept {
    QWidget* widget;
    QRect geometry;
    bool visible;
    bool updatesDisabled;
  };
  std::vector<Kept> kept;
  for (auto* bar : {table->horizontalScrollBar(), table->verticalScrollBar()})
    if (auto* container = bar->parentWidget(); container && container != table)
      kept.push_back({container, container->geometry(), container->isVisible(),
                      container->testAttribute(Qt::WA_UpdatesDisabled)});
  // Set directly rather than through setUpdatesEnabled, which repaints when it enables.
  for (const auto& k : kept) k.widget->setAttribute(Qt::WA_UpdatesDisabled, true);
  updateGeometries();
  for (const auto& k : kept) {
    k.widget->setAttribute(Qt::WA_UpdatesDisabled, k.updatesDisabled);
    if (!k.updatesDisabled && (k.widget->geometry() != k.geometry || k.widget->isVisible() != k.visible))
      k.widget->update();
  }
}

AppendedRowsWatch::AppendedRowsWatch(UniformRowTableView* table) : QObject(table), table_(table) {
  auto* model = table->model();
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int) { parent.isValid() ? void(otherChange_ = true) : rowsInserted(first); });
  auto other = [this] { otherChange_ = true; };
  connect(model, &QAbstractItemModel::rowsRemoved, this, other);
  connect(model, &QAbstractItemModel::rowsMoved, this, other);
  connect(model, &QAbstractItemModel::columnsInserted, this, other);
  connect(model, &QAbstractItemModel::columnsRemoved, this, other);
  connect(model, &QAbstractItemModel::columnsMoved, this, other);
  connect(model, &QAbstractItemModel::layoutChanged, this, other);
  connect(model, &QAbstractItemModel::modelReset, this, other);
}

void AppendedRowsWatch::rowsInserted(int first) {
  // The row at the viewport's last line; none when the rows end above it, so that appended
  // rows are in sight.
  int lastShown = table_->rowAt(table_->viewport()->height() - 1);
  if (lastShown >= 0 && first > lastShown)
    appendedOutOfSight_ = true;
  else
    otherChange_ = true;
}

bool AppendedRowsWatch::takeOnlyAppendedOutOfSight() {
  bool only = appendedOutOfSight_ && !otherChange_;
  appendedOutOfSight_ = otherChange_ = false;
  return only;
}

QString ResultCellDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  auto text = QStyledItemDelegate::displayText(value, locale);
  // One line per cell: what follows the first line break is cut like a too-wide line.
  qsizetype lineEnd = -1;
  for (qsizetype i = 0, n = std::min(text.size(), kLongestPaintedText + 1); i < n; ++i)
    if (isLineBreak(text[i])) {
      lineEnd = i;
      break;
    }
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
  plainGlyphs_.run.setRawFont(raw);
  plainGlyphs_.indexes = glyphs;
  plainGlyphs_.advance = advances[0].x();
  plainGlyphs_.ellipsisAdvance = advances.back().x();
  QStaticText probe(QStringLiteral("M"));
  probe.setTextFormat(Qt::PlainText);
  probe.prepare(QTransform(), font);
  plainGlyphs_.lineHeight = probe.size().height();
  plainGlyphs_.ascent = QFontMetricsF(font).ascent();
}

bool ResultCellDelegate::layOutPlainGlyphs(const QString& text, int width, QSizeF& size) const {
  auto& plain = plainGlyphs_;
  if (plain.indexes.isEmpty()) return false;
  for (QChar c : text)
    if (c.unicode() < firstPlainCharacter || c.unicode() > lastPlainCharacter) return false;
  const qreal advance = plain.advance;
  qsizetype shown = text.size();
  bool elided = shown * advance > width;
  if (elided) shown = std::max<qsizetype>(0, static_cast<qsizetype>((width - plain.ellipsisAdvance) / advance));
  const std::size_t glyphs = static_cast<std::size_t>(shown) + (elided ? 1 : 0);
  plain.runIndexes.resize(glyphs);
  // The positions are the same for every line; only more of them are ever needed.
  for (std::size_t i = plain.runPositions.size(); i < glyphs; ++i)
    plain.runPositions.emplace_back(static_cast<qreal>(i) * advance, plain.ascent);
  for (qsizetype i = 0; i < shown; ++i)
    plain.runIndexes[static_cast<std::size_t>(i)] = plain.indexes[text[i].unicode() - firstPlainCharacter];
  if (elided) plain.runIndexes.back() = plain.indexes.back();
  plain.run.setRawData(plain.runIndexes.data(), plain.runPositions.data(), static_cast<int>(glyphs));
  size = QSizeF(shown * advance + (elided ? plain.ellipsisAdvance : 0), plain.lineHeight);
  return true;
}

const ResultCellDelegate::CellLine& ResultCellDelegate::cellLine(const QString& text, const QFont& font,
                                                                   int width) const {
  QString key = QString::number(width) + QLatin1Char('\t') + text;
  if (auto* line = lines_.object(key)) return *line;
  auto* line = new CellLine;
  // Shaped whole first: most cells fit, and eliding first would shape each one twice.
  line->shaped.setText(text);
  line->shaped.setTextFormat(Qt::PlainText);
  line->shaped.prepare(QTransform(), font);
  if (line->shaped.size().width() > width) {
    line->shaped.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    line->shaped.prepare(QTransform(), font);
  }
  line->size = line->shaped.size();
  lines_.insert(key, line);
  return *lines_.object(key);
}

QRect ResultCellDelegate::textArea(const QStyleOptionViewItem& cell, QStyleOptionViewItem::ViewItemFeatures features,
                                   const QStyle* style) const {
  // Where the style puts a cell's text depends on the cell's size and layout, not on where
  // the cell is; working it out lays the whole item out, so it is kept until those change.
  TextAreaKey key{cell.rect.size(), cell.direction, features, cell.displayAlignment};
  if (!(key == textAreaKey_)) {
    QStyleOptionViewItem sized = cell;
    sized.rect.moveTo(0, 0);
    sized.features = features;
    sized.text.clear();
    int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    textAreaInCell_ = style->subElementRect(QStyle::SE_ItemViewItemText, &sized, cell.widget).adjusted(margin, 0, -margin, 0);
    textAreaKey_ = key;
  }
  return textAreaInCell_.translated(cell.rect.topLeft());
}

bool ResultCellDelegate::drawsNoPlainPanel(const QStyle* style, const QStyleOptionViewItem& option) const {
  bool alternate = option.features & QStyleOptionViewItem::Alternate;
  auto& known = plainPanel_[alternate ? 1 : 0];
  if (known.style != style) {
    // Drawn once into a picture filled with a colour no style paints: unchanged, the style
    // draws nothing there.
    constexpr QRgb untouched = qRgba(1, 2, 3, 4);
    QImage probe(32, 22, QImage::Format_ARGB32_Premultiplied);
    probe.fill(untouched);
    QStyleOptionViewItem plain = option;
    plain.rect = probe.rect();
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    plain.backgroundBrush = QBrush();
    plain.text.clear();
    {
      QPainter painter(&probe);
      style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, &painter, option.widget);
    }
    bool nothing = true;
    for (int y = 0; y < probe.height() && nothing; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
      for (int x = 0; x < probe.width(); ++x)
        if (line[x] != untouched) {
          nothing = false;
          break;
        }
    }
    known = {style, nothing};
  }
  return known.drawsNothing;
}

void ResultCellDelegate::drawText(QPainter* painter, const QString& text, const QFont& font, const QRect& area,
                                  Qt::Alignment alignment, const QColor& color) const {
  useFont(font);
  QSizeF size;
  const bool plain = layOutPlainGlyphs(text, area.width(), size);
  const CellLine* line = plain ? nullptr : &cellLine(text, font, area.width());
  if (line) size = line->size;
  qreal x = area.left();
  if (alignment & Qt::AlignRight) x = area.right() + 1 - size.width();
  if (alignment & Qt::AlignHCenter) x = area.left() + (area.width() - size.width()) / 2;
  qreal y = area.top() + (area.height() - size.height()) / 2;
  if (plain && size.width() <= area.width() && size.height() <= area.height()) {
    // Printable ASCII laid out to fit stays inside its area, so it needs no clip, and the
    // pen is the one thing it changes: no need to save and restore the painter's state.
    // (An area narrower than the ellipsis alone is clipped below.)
    painter->setPen(color);
    painter->drawGlyphRun(QPointF(x, y), plainGlyphs_.run);
    return;
  }
  painter->save();
  painter->setPen(color);
  painter->setClipRect(area);
  if (plain) {
    painter->drawGlyphRun(QPointF(x, y), plainGlyphs_.run);
  } else {
    // Only shaped text is drawn in the painter's font; a glyph run carries its own.
    painter->setFont(font);
    painter->drawStaticText(QPointF(x, y), line->shaped);
  }
  painter->restore();
}

void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                               : !(option.state & QStyle::State_Active) ? QPalette::Inactive
                                                                        : QPalette::Normal;
  // Nearly every cell is plain: not selected, focused or under the mouse, and the model
  // gives it no more than a text and its colour. The style draws no panel for such a cell,
  // and the item's option need not be filled in, which copied the whole palette for every
  // cell to give it its text colour.
  bool plainState = !(option.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver));
  if (plainState && drawsNoPlainPanel(style, option)) {
    QModelRoleData roles[] = {QModelRoleData(Qt::DisplayRole),      QModelRoleData(Qt::ForegroundRole),
                              QModelRoleData(Qt::FontRole),         QModelRoleData(Qt::TextAlignmentRole),
                              QModelRoleData(Qt::CheckStateRole),   QModelRoleData(Qt::DecorationRole),
                              QModelRoleData(Qt::BackgroundRole)};
    index.multiData(roles);
    bool plain = std::all_of(std::begin(roles) + 2, std::end(roles), [](const auto& r) { return !r.data().isValid(); });
    if (plain) {
      const QVariant& display = roles[0].data();
      auto features = option.features;
      QString text;
      if (display.isValid() && !display.isNull()) {
        features |= QStyleOptionViewItem::HasDisplay;
        text = displayText(display, option.locale);
      }
      if (!text.isEmpty()) {
        QRect area = textArea(option, features, style);
        const QVariant& foreground = roles[1].data();
        if (area.width() > 0)
          drawText(painter, text, option.font, area, option.displayAlignment,
                   foreground.canConvert<QBrush>() ? qvariant_cast<QBrush>(foreground).color()
                                                   : option.palette.color(group, QPalette::Text));
      }
      drawColumnEdge(painter, option);
      return;
    }
  }
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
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
    QRect area = textArea(cell, cell.features, style);
    if (area.width() > 0)
      drawText(painter, text, cell.font, area, cell.displayAlignment,
               cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
  }
  drawColumnEdge(painter, option);
}

void ResultCellDelegate::drawColumnEdge(QPainter* painter, const QStyleOptionViewItem& option) const {
  const QColor color = option.palette.color(QPalette::Mid);
  // Unscaled, the line is exactly the one-pixel column a plain fill draws, which needs no
  // pen and no saved state: it was a tenth of the time of a page of new cells.
  if (painter->deviceTransform().type() <= QTransform::TxTranslate && color.alpha() == 255) {
    painter->fillRect(QRect(option.rect.right(), option.rect.top(), 1, option.rect.height()), color);
    return;
  }
  painter->save();
  painter->setPen(color);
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
