/*
 * Sizes every row to the batch's width, then has the encoded batch write its values into those
 * cells.
 */
#include "OrvelDriverKit/ResultEvent.h"

#include "OrvelDriverKit/SpentRows.h"

namespace orvel {

std::vector<Row> ResultEvent::makeRows(const EncodedRows& batch) {
  std::vector<Row> rows = batchToFill(batch.size());
  for (auto& row : rows) row.resize(batch.width());
  batch.makeInto(RowCells(rows));
  return rows;
}

}  // namespace orvel
