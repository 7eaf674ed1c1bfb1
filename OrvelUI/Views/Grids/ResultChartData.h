#pragma once
// What a result chart plots: one text category per row from the X column against the
// number in the Y column. Rows whose Y cell has no numeric view are left out, never
// counted as zero; there is no sorting, grouping or limit.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

enum class ChartKind { bar, line };

// "Bar", "Line".
QString label(ChartKind kind);

struct ChartPoint {
  std::string x;
  double y = 0;
  bool operator==(const ChartPoint&) const = default;
};

std::vector<ChartPoint> chartPoints(const std::vector<Row>& rows, int xColumn, int yColumn);

struct ChartColumns {
  int x = 0;
  int y = 0;
  bool operator==(const ChartColumns&) const = default;
};

// Y: the first column with a numeric value in some row (else 1 with two or more
// columns, else 0); X: the lowest other column.
ChartColumns defaultChartColumns(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows);

template <>
struct RawEnumCases<ChartKind> {
  static constexpr std::array<std::pair<ChartKind, std::string_view>, 2> table{{
      {ChartKind::bar, "bar"},
      {ChartKind::line, "line"},
  }};
};

}  // namespace orvel
