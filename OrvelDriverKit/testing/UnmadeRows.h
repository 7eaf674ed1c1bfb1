#pragma once
// Test support, included by tests only: a batch of rows handed on unmade, as a driver hands
// on the rows the server sent.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel::testing {

// `rows` copied into the cells when they are made, each making counted in `makes`.
inline EncodedRows unmade(std::vector<Row> rows, std::size_t width, std::shared_ptr<int> makes) {
  auto source = std::make_shared<const std::vector<Row>>(std::move(rows));
  const std::size_t count = source->size();
  return EncodedRows(count, width, [source, makes](std::size_t made, const RowCells& cells) {
    ++*makes;
    for (std::size_t r = 0; r < made; ++r) std::copy((*source)[r].begin(), (*source)[r].end(), cells(r));
  });
}

}  // namespace orvel::testing
