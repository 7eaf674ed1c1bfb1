#pragma once
// Test support, included by tests only: a batch of rows handed on unmade, as a driver hands
// on the rows the server sent.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel::testing {

// `rows` copied into the cells when they are made, each making counted in `makes` and
// the rows it made added to `madeRows`, when given.
inline EncodedRows unmade(std::vector<Row> rows, std::size_t width, std::shared_ptr<int> makes,
                          std::shared_ptr<std::size_t> madeRows = nullptr) {
  auto source = std::make_shared<const std::vector<Row>>(std::move(rows));
  const std::size_t count = source->size();
  return EncodedRows(count, width, [source, makes, madeRows](std::size_t first, std::size_t made, const RowCells& cells) {
    ++*makes;
    if (madeRows) *madeRows += made;
    for (std::size_t r = 0; r < made; ++r)
      std::copy((*source)[first + r].begin(), (*source)[first + r].end(), cells(r));
  });
}

}  // namespace orvel::testing
