/*
 * Checks how query rows become a chart, from the choice of columns up to the finished widget. The
 * first two tests call the free functions directly: one picks default x and y columns, the other
 * turns rows into label and number pairs. The later tests build the whole view, drive it through
 * its child widgets, found by object name, and read back the chart or the title shown in its
 * place.
 */
#include <gtest/gtest.h>

#include <QAbstractAxis>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QLineSeries>
#include <QPushButton>

#include "OrvelUI/Views/Grids/VisualizeResultView.h"
#include "ViewTestSupport.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

OrvelValue num(long long n) { return OrvelValue::fromInt(n); }
OrvelValue txt(const char* t) { return OrvelValue::text(t); }

// Returns -1 unless the chart holds exactly one bar or line series, so a wrong series type fails
// the count check too. For bars only the first set is counted.
int markCount(QChart* chart) {
  auto series = chart->series();
  if (series.size() != 1) return -1;
  if (auto* bars = qobject_cast<QBarSeries*>(series.front())) return bars->barSets().front()->count();
  if (auto* line = qobject_cast<QLineSeries*>(series.front())) return static_cast<int>(line->count());
  return -1;
}

class ResultChartTest : public ViewTest {};

}  // namespace

TEST_F(ResultChartTest, DefaultColumns) {
  struct Case {
    std::vector<ColumnMeta> columns;
    std::vector<Row> rows;
    ChartColumns expected;
  };
  // Expected pairs are x, then y. A numeric column becomes y even when it comes first, so id and
  // name give {1, 0}. In the fourth case the first row has one cell, and the number in column 2 is
  // found only in the second row. Without numbers the result is {0, 1}, or {0, 0} when there are
  // fewer than two columns.
  const Case cases[] = {
      {{{"id", ""}, {"name", ""}}, {{num(1), txt("a")}}, {1, 0}},
      {{{"name", ""}, {"total", ""}}, {{txt("a"), OrvelValue::fromDouble(2.5)}}, {0, 1}},
      {{{"a", ""}, {"b", ""}}, {{txt("x"), txt("y")}}, {0, 1}},
      {{{"a", ""}, {"b", ""}, {"c", ""}}, {{txt("x")}, {txt("x"), txt("y"), OrvelValue::decimal("3")}}, {0, 2}},
      {{{"only", ""}}, {{num(1)}}, {0, 0}},
      {{}, {}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultChartColumns(c.columns, c.rows), c.expected);
}

TEST_F(ResultChartTest, PointsSkipValuesWithoutANumber) {
  // Three of the ten rows survive. A null x still gives a point with an empty label, while text
  // "7", a boolean, JSON, a decimal with a leading space or comma, and a row too short for y give
  // none.
  std::vector<Row> rows = {
      {txt("a"), num(1)},
      {OrvelValue::null(), OrvelValue::decimal("12.50")},
      {txt("c"), OrvelValue::decimal(" 12")},
      {txt("d"), OrvelValue::decimal("12,5")},
      {txt("e"), OrvelValue::null()},
      {txt("f"), txt("7")},
      {txt("g"), OrvelValue::fromBool(true)},
      {txt("h"), OrvelValue::json("3")},
      {txt("short")},
      {txt("a"), OrvelValue::fromDouble(-2.5)},
  };
  EXPECT_EQ(chartPoints(rows, 0, 1), (std::vector<ChartPoint>{{"a", 1}, {"", 12.5}, {"a", -2.5}}));
  // The same column on both axes plots each number against its own text.
  EXPECT_EQ(chartPoints({{num(4)}, {num(9)}}, 0, 0), (std::vector<ChartPoint>{{"4", 4}, {"9", 9}}));
}

TEST_F(ResultChartTest, ChartIsBuiltFromTheNumericColumn) {
  std::vector<ColumnMeta> columns = {{"month", ""}, {"revenue", ""}};
  // The "n/a" row is dropped, leaving 10, 30 and 5, so index 2 is the second Jan.
  std::vector<Row> rows = {{txt("Jan"), num(10)}, {txt("Feb"), num(30)}, {txt("Jan"), num(5)}, {txt("Mar"), txt("n/a")}};
  int closes = 0;
  VisualizeResultView view(columns, rows, [&] { ++closes; });
  EXPECT_EQ(view.xColumn(), 0);
  EXPECT_EQ(view.yColumn(), 1);
  EXPECT_EQ(view.kind(), ChartKind::bar);
  EXPECT_EQ(view.findChild<QComboBox*>("yPicker")->currentText(), "revenue");
  auto* chart = view.chart();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(markCount(chart), 3);  // two marks for the repeated Jan
  auto* bars = qobject_cast<QBarSeries*>(chart->series().front());
  auto* set = bars->barSets().front();
  EXPECT_EQ(set->at(0), 10);
  EXPECT_EQ(set->at(2), 5);
  auto xAxes = chart->axes(Qt::Horizontal);
  ASSERT_EQ(xAxes.size(), 1);
  EXPECT_EQ(xAxes.front()->titleText(), "month");
  EXPECT_EQ(chart->axes(Qt::Vertical).front()->titleText(), "revenue");

  view.findChild<QPushButton*>("line")->click();
  EXPECT_EQ(view.kind(), ChartKind::line);
  // The chart is fetched again after the click, so nothing here relies on the earlier pointer.
  ASSERT_NE(view.chart(), nullptr);
  EXPECT_NE(qobject_cast<QLineSeries*>(view.chart()->series().front()), nullptr);
  EXPECT_EQ(markCount(view.chart()), 3);
  EXPECT_EQ(view.yColumn(), 1);  // switching the kind keeps the columns

  view.findChild<QComboBox*>("yPicker")->setCurrentIndex(0);  // months are not numbers
  EXPECT_EQ(view.chart(), nullptr);
  EXPECT_EQ(view.emptyStateTitle(), "No numeric values in this column");
  view.findChild<QPushButton*>("closeButton")->click();
  EXPECT_EQ(closes, 1);

  view.resize(640, 460);
  // Back to revenue, so the saved image shows a chart and not the empty state.
  view.setYColumn(1);
  view.show();
  QApplication::processEvents();
  EXPECT_TRUE(view.grab().toImage().save("/tmp/dizuvad-result-chart.png"));
}

TEST_F(ResultChartTest, EmptyStates) {
  VisualizeResultView oneColumn({{"n", ""}}, {{num(1)}}, nullptr);
  EXPECT_EQ(oneColumn.emptyStateTitle(), "Not enough data to visualize");
  EXPECT_EQ(oneColumn.findChild<QComboBox*>("xPicker"), nullptr);
  VisualizeResultView noRows({{"a", ""}, {"b", ""}}, {}, nullptr);
  EXPECT_EQ(noRows.emptyStateTitle(), "Not enough data to visualize");
  // Two columns and a row are enough data, so the title now depends on y having no numbers.
  VisualizeResultView texts({{"a", ""}, {"b", ""}}, {{txt("x"), txt("y")}}, nullptr);
  EXPECT_EQ(texts.xColumn(), 0);
  EXPECT_EQ(texts.yColumn(), 1);
  EXPECT_EQ(texts.emptyStateTitle(), "No numeric values in this column");
}
