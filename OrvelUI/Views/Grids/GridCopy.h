#pragma once
// Selected rows of a result buffer as clipboard text. Only the buffer's own rows are
// copied: staged edits are not applied and rows past the buffer's end are skipped.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelUI/Views/Grids/GridCopyFormat.h"

namespace orvel {

class DataGridView;

class GridCopy {
 public:
  GridCopy() = delete;

  // The text for the rows in the order given; none when no row is usable, or for
  // sqlInsert without a table or a dialect.
  static std::optional<std::string> text(const std::vector<int>& rows, GridCopyFormat format,
                                         const ResultBuffer& buffer, const std::optional<TableRef>& table,
                                         const SQLDialect* dialect);
  // Replaces the clipboard's content with that text; leaves it untouched when there is none.
  // Given the grid the rows are chosen in, a copy of more rows than a slice, in any format,
  // is built off the main thread while that grid shows the progress (and may stop it); the
  // copy keeps the dialect alive until it ends.
  static void copyRows(const std::vector<int>& rows, GridCopyFormat format, const ResultBuffer& buffer,
                       const std::optional<TableRef>& table, std::shared_ptr<const SQLDialect> dialect,
                       DataGridView* grid = nullptr);
};

}  // namespace orvel
