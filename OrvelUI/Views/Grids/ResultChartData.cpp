/*
 * Turns result rows into chart points and picks the two columns to plot at first. Both functions
 * accept rows shorter than the column list and pass over them where a cell is missing.
 */
#include "OrvelUI/Views/Grids/ResultChartData.h"

#include <algorithm>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

QString label(ChartKind kind) { return kind == ChartKind::bar ? L("Bar") : L("Line"); }

std::vector<ChartPoint> chartPoints(const std::vector<Row>& rows, int xColumn, int yColumn) {
  std::vector<ChartPoint> points;
  if (xColumn < 0 || yColumn < 0) return points;
  auto needed = static_cast<std::size_t>(std::max(xColumn, yColumn)) + 1;
  for (const auto& row : rows) {
    if (row.size() < needed) continue;
    auto y = row[yColumn].numericValue();
    if (!y) continue;
    // An X cell without display text keeps its point, under an empty category.
    points.push_back({row[xColumn].displayString().value_or(""), *y});
  }
  return points;
}

ChartColumns defaultChartColumns(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows) {
  int count = static_cast<int>(columns.size());
  if (count == 0) return {0, 0};
  int y = -1;
  // The outer loop stops once y is set, so the leftmost numeric column wins.
  for (int column = 0; column < count && y < 0; ++column)
    for (const auto& row : rows)
      if (static_cast<std::size_t>(column) < row.size() && row[column].numericValue()) {
        y = column;
        break;
      }
  if (y < 0) y = count >= 2 ? 1 : 0;
  // With y at 0, x becomes 1; with y at 2, x is 0. A single column serves as both.
  int x = 0;
  while (x < count && x == y) ++x;
  if (x >= count) x = 0;
  return {x, y};
}

}  // namespace orvel
