#pragma once
// Test support, included by tests only: the rows of a batch kept as sent, made a few at a
// time out of order, as a store makes the parts of a batch its reader asks for.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/Stream.h"

namespace orvel::testing {

// The rows of `batch`, made `partRows` at a time: every other part from the last one back,
// then the others from the first one on, so that a part is made after a later one, after
// the one before it, and after one further back.
inline std::vector<Row> madeInParts(const EncodedRows& batch, std::size_t partRows) {
  std::vector<Row> rows(batch.size());
  const std::size_t parts = (batch.size() + partRows - 1) / partRows;
  auto make = [&](std::size_t part) {
    const std::size_t first = part * partRows;
    std::vector<Row> made(std::min(partRows, batch.size() - first), Row(batch.width()));
    batch.makeInto(first, partRows, RowCells(made));
    std::move(made.begin(), made.end(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  };
  for (std::size_t part = parts; part-- > 0;)
    if (part % 2 == 1) make(part);
  for (std::size_t part = 0; part < parts; part += 2) make(part);
  return rows;
}

// What a stream's batches kept as sent read like when made in parts of 1, 7 and 128 rows.
struct PartsRead {
  std::size_t rows = 0;            // of every batch
  std::size_t keptAsSent = 0;      // batches
  std::size_t readOtherwise = 0;   // batches of those, at some part size, unlike the whole made at once
};

inline PartsRead readInParts(Stream<ResultEvent> stream) {
  PartsRead read;
  while (auto event = stream.next()) {
    if (event->kind() != ResultEvent::Kind::rows) continue;
    if (event->isEncoded()) {
      ++read.keptAsSent;
      const EncodedRows inParts = event->encodedBatch();
      for (std::size_t partRows : {1u, 7u, 128u})
        if (madeInParts(inParts, partRows) != event->rowBatch()) {
          ++read.readOtherwise;
          break;
        }
    }
    read.rows += event->rowBatch().size();
  }
  return read;
}

}  // namespace orvel::testing
