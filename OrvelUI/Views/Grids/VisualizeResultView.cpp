/*
 * Turns a copied query result into a bar or line chart inside a dialog. The constructor builds the
 * controls once, then every change of column or chart kind goes through a setter that stores the
 * choice and calls redraw(), which rebuilds the whole chart from the stored rows. With fewer than
 * two columns or no rows, the constructor stops early, and the null widget pointers it leaves tell
 * the other methods that there is nothing to draw. Otherwise a stacked widget switches between the
 * chart and a message for a column without numbers.
 */
#include "OrvelUI/Views/Grids/VisualizeResultView.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

namespace {

// The platform's "content unavailable" look: a symbol, a title and a line under it.
QWidget* emptyState(const QString& title, const QString& description, const char* name) {
  // The box has no parent here; the layout or stack the caller adds it to takes ownership.
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->addStretch();
  auto* symbol = new QLabel(QStringLiteral("📊"));
  symbol->setAlignment(Qt::AlignCenter);
  auto symbolFont = symbol->font();
  symbolFont.setPointSizeF(symbolFont.pointSizeF() * 2.5);
  symbol->setFont(symbolFont);
  auto* heading = new QLabel(title);
  // emptyStateTitle() finds the label by this object name, so the two must change together.
  heading->setObjectName("emptyTitle");
  heading->setAlignment(Qt::AlignCenter);
  auto headingFont = heading->font();
  headingFont.setBold(true);
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
  heading->setFont(headingFont);
  auto* line = new QLabel(description);
  line->setAlignment(Qt::AlignCenter);
  layout->addWidget(symbol);
  layout->addWidget(heading);
  layout->addWidget(line);
  layout->addStretch();
  return box;
}

// Categories must be distinct on the axis; a repeated text gets invisible zero-width
// spaces so that every point keeps its own mark under the same visible label.
QStringList categoryLabels(const std::vector<ChartPoint>& points) {
  // Three points with the text "a" become "a", "a" plus one zero-width space and "a" plus two.
  // QBarCategoryAxis drops repeated categories, which would leave fewer categories than points and
  // shift the later labels.
  QStringList labels;
  for (const auto& point : points) {
    auto text = QString::fromStdString(point.x);
    while (labels.contains(text)) text += QChar(0x200B);
    labels << text;
  }
  return labels;
}

}  // namespace

VisualizeResultView::VisualizeResultView(std::vector<ColumnMeta> columns, std::vector<Row> rows,
                                         std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), columns_(std::move(columns)), rows_(std::move(rows)), onClose_(std::move(onClose)) {
  setMinimumSize(560, 420);
  setWindowTitle(L("Visualize Result"));
  auto choice = defaultChartColumns(columns_, rows_);
  xColumn_ = choice.x;
  yColumn_ = choice.y;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 12, 12, 12);
  auto* heading = new QLabel(L("Visualize Result"));
  auto headline = heading->font();
  headline.setBold(true);
  heading->setFont(headline);
  auto* close = new QPushButton(L("Close"));
  close->setObjectName("closeButton");
  connect(close, &QPushButton::clicked, this, [this] {
    // The button only calls the callback, so hiding or closing the dialog is up to the owner. The
    // test matters because calling an empty std::function throws.
    if (onClose_) onClose_();
  });
  header->addWidget(heading);
  header->addStretch();
  header->addWidget(close);
  layout->addLayout(header);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  // Returning here leaves area_, the pickers and kindPicker_ null. The setters still record their
  // values afterwards, but redraw() does nothing.
  if (columns_.size() < 2 || rows_.empty()) {
    notEnoughData_ = emptyState(L("Not enough data to visualize"),
                                L("Run a query with at least two columns and one numeric value."), "notEnoughData");
    layout->addWidget(notEnoughData_, 1);
    return;
  }

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(12, 8, 12, 0);
  controls->setSpacing(16);
  auto picker = [&](const char* title, const char* name) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setFixedWidth(160);
    for (const auto& column : columns_) combo->addItem(QString::fromStdString(column.name));
    controls->addWidget(new QLabel(L(title)));
    controls->addWidget(combo);
    return combo;
  };
  xPicker_ = picker("X", "xPicker");
  yPicker_ = picker("Y", "yPicker");
  // Set before the signals are connected, so choosing the initial columns does not call the
  // setters while the rest of the dialog is still being built.
  xPicker_->setCurrentIndex(xColumn_);
  yPicker_->setCurrentIndex(yColumn_);
  connect(xPicker_, &QComboBox::currentIndexChanged, this, &VisualizeResultView::setXColumn);
  connect(yPicker_, &QComboBox::currentIndexChanged, this, &VisualizeResultView::setYColumn);

  controls->addWidget(new QLabel(L("Chart type")));
  auto* segments = new QWidget;
  segments->setFixedWidth(160);
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  kindPicker_ = new QButtonGroup(this);
  for (auto each : allCases<ChartKind>()) {
    auto* segment = new QPushButton(label(each));
    segment->setObjectName(QString::fromUtf8(rawValue(each).data(), static_cast<qsizetype>(rawValue(each).size())));
    segment->setCheckable(true);
    segment->setChecked(each == kind_);
    // Push buttons in a dialog are auto-default, which would let Enter press a segment.
    segment->setAutoDefault(false);
    segmentRow->addWidget(segment);
    // The button's id is the enum value itself; setKind() and the idClicked handler both rely on
    // that mapping.
    kindPicker_->addButton(segment, static_cast<int>(each));
  }
  connect(kindPicker_, &QButtonGroup::idClicked, this, [this](int id) { setKind(static_cast<ChartKind>(id)); });
  controls->addWidget(segments);
  controls->addStretch();
  layout->addLayout(controls);

  area_ = new QStackedWidget;
  area_->setContentsMargins(12, 12, 12, 12);
  chartView_ = new QChartView;
  chartView_->setRenderHint(QPainter::Antialiasing);
  noNumbers_ = emptyState(L("No numeric values in this column"), L("Pick a different Y column."), "noNumbers");
  area_->addWidget(chartView_);
  area_->addWidget(noNumbers_);
  layout->addWidget(area_, 1);
  redraw();
}

void VisualizeResultView::setXColumn(int column) {
  // The sign is tested first, because a negative column cast to size_t would become a huge number.
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return;
  xColumn_ = column;
  // Moving the picker emits currentIndexChanged and re-enters this method with the same column. By
  // then the index matches, so the nesting ends after one level.
  if (xPicker_ && xPicker_->currentIndex() != column) xPicker_->setCurrentIndex(column);
  redraw();
}

void VisualizeResultView::setYColumn(int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return;
  yColumn_ = column;
  if (yPicker_ && yPicker_->currentIndex() != column) yPicker_->setCurrentIndex(column);
  redraw();
}

void VisualizeResultView::setKind(ChartKind kind) {
  kind_ = kind;
  // setChecked() does not emit idClicked, so this cannot loop back here. The group is exclusive,
  // so the previous segment is unchecked.
  if (kindPicker_)
    if (auto* segment = kindPicker_->button(static_cast<int>(kind))) segment->setChecked(true);
  redraw();
}

QChart* VisualizeResultView::chart() const {
  // The pointer holds only until the next redraw() that has points, which deletes this chart.
  if (!area_ || area_->currentWidget() != chartView_) return nullptr;
  return chartView_->chart();
}

QString VisualizeResultView::emptyStateTitle() const {
  QWidget* shown = notEnoughData_ ? notEnoughData_ : (area_ && area_->currentWidget() == noNumbers_ ? noNumbers_ : nullptr);
  if (!shown) return {};
  return shown->findChild<QLabel*>("emptyTitle")->text();
}

void VisualizeResultView::redraw() {
  if (!area_) return;
  auto points = chartPoints(rows_, xColumn_, yColumn_);
  // The previous chart stays in chartView_ behind the message; chart() hides it by checking which
  // page is current.
  if (points.empty()) {
    area_->setCurrentWidget(noNumbers_);
    return;
  }
  auto* chart = new QChart;
  chart->legend()->hide();
  auto* xAxis = new QBarCategoryAxis;
  xAxis->append(categoryLabels(points));
  xAxis->setTitleText(QString::fromStdString(columns_[xColumn_].name));
  auto* yAxis = new QValueAxis;
  yAxis->setTitleText(QString::fromStdString(columns_[yColumn_].name));
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  QAbstractSeries* series;
  if (kind_ == ChartKind::bar) {
    auto* bars = new QBarSeries;
    auto* set = new QBarSet(QString::fromStdString(columns_[yColumn_].name));
    for (const auto& point : points) set->append(point.y);
    bars->append(set);
    series = bars;
  } else {
    auto* line = new QLineSeries;
    line->setName(QString::fromStdString(columns_[yColumn_].name));
    // The category axis places its categories at 0, 1, 2 and so on, so using the point's index as
    // x puts the third point, at x = 2, over the third label.
    for (std::size_t i = 0; i < points.size(); ++i) line->append(static_cast<qreal>(i), points[i].y);
    series = line;
  }
  // The axes and the series must both belong to the chart before attachAxis() can link them. The
  // chart owns them from then on.
  chart->addSeries(series);
  series->attachAxis(xAxis);
  series->attachAxis(yAxis);
  // The value axis starts at zero unless a value lies below it, so bars grow from zero.
  double low = 0;
  double high = 0;
  for (const auto& point : points) {
    low = std::min(low, point.y);
    high = std::max(high, point.y);
  }
  // Values 3 and 7 give 0 to 7, and -5 and -2 give -5 to 0. Since low is at most zero and high at
  // least zero, they are equal only when both are zero, and the range then becomes 0 to 1 instead
  // of having no height.
  yAxis->setRange(low, high > low ? high : low + 1);
  yAxis->applyNiceNumbers();
  // setChart() hands ownership of the previous chart back to the caller, so it is deleted here,
  // after the view has stopped using it. On the first run this is the empty chart QChartView
  // creates for itself.
  auto* old = chartView_->chart();
  chartView_->setChart(chart);
  if (old) delete old;
  area_->setCurrentWidget(chartView_);
}

}  // namespace orvel
