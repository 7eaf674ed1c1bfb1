#pragma once
// The formats in which selected grid rows are copied, with their menu titles.
#include <array>
#include <string_view>
#include <utility>

#include <QString>

#include "OrvelPlatform/RawEnum.h"

namespace orvel {

enum class GridCopyFormat { csv, json, markdown, sqlInsert };

// "Copy as CSV", "Copy as JSON", "Copy as Markdown", "Copy as SQL INSERT".
QString title(GridCopyFormat format);

template <>
struct RawEnumCases<GridCopyFormat> {
  static constexpr std::array<std::pair<GridCopyFormat, std::string_view>, 4> table{{
      {GridCopyFormat::csv, "csv"},
      {GridCopyFormat::json, "json"},
      {GridCopyFormat::markdown, "markdown"},
      {GridCopyFormat::sqlInsert, "sqlInsert"},
  }};
};

}  // namespace orvel
