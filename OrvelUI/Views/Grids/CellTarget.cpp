/*
 * Builds the snapshot of one cell that a viewer opens on, copying value and column name so that it
 * no longer depends on the buffer.
 */
#include "OrvelUI/Views/Grids/CellTarget.h"

namespace orvel {

std::optional<CellTarget> CellTarget::make(const ResultBuffer& buffer, int row, int column,
                                           const std::optional<OrvelValue>& shown) {
  // The sign is tested first: cast to size_t, -1 would become a huge index.
  if (column < 0 || static_cast<std::size_t>(column) >= buffer.columns().size()) return std::nullopt;
  OrvelValue value;
  if (shown) {
    value = *shown;
  } else if (row >= 0 && static_cast<std::size_t>(row) < buffer.rowCount()) {
    const auto& cells = buffer.rows()[row];
    if (static_cast<std::size_t>(column) < cells.size()) value = cells[column];
  }
  return CellTarget{Uuid::random(), row, column, std::move(value), buffer.columns()[column].name};
}

}  // namespace orvel
