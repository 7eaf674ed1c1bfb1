/*
 * Fills the grid's options with lambdas that hold the edit state weakly, so the options do not
 * keep it alive.
 */
#include "OrvelUI/Views/Grids/StagingGridOptions.h"

namespace orvel {

void addStagingCallbacks(DataGridOptions& options, const std::weak_ptr<ResultEditState>& edits) {
  options.overlay = [edits](int row, int column) -> std::optional<OrvelValue> {
    // The lock holds the state for the length of the call; once it is gone, there is no overlay
    // and edits are dropped.
    if (auto e = edits.lock()) return e->displayValue(row, column);
    return std::nullopt;
  };
  options.isRowDeleted = [edits](int row) {
    auto e = edits.lock();
    return e && e->deletedRowIndexes().count(row) > 0;
  };
  options.onEdit = [edits](int row, int column, const std::string& text) {
    if (auto e = edits.lock()) e->stageEdit(row, column, text);
  };
  options.onSetNull = [edits](int row, int column) {
    if (auto e = edits.lock()) e->stageNull(row, column);
  };
  options.onDeleteRows = [edits](const std::vector<int>& rows) {
    if (auto e = edits.lock()) e->stageDeleteRows(rows);
  };
}

}  // namespace orvel
