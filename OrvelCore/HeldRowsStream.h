#pragma once
// The rows a result buffer holds, as a result stream that another thread can read: each
// next() copies the following slice of rows on the main actor, so an export of a held
// result needs memory for one slice rather than a copy of every row. The rows are those
// held when the stream was made; when the buffer is re-run or closed meanwhile, the
// stream fails rather than mix two results.
#include <cstddef>
#include <memory>

#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/Stream.h"

namespace orvel {

class HeldRowsStream {
 public:
  HeldRowsStream() = delete;

  static constexpr std::size_t kSliceRows = 4000;

  // Main actor. The stream yields the buffer's columns, then its rows in slices.
  static Stream<ResultEvent> make(const std::shared_ptr<ResultBuffer>& buffer);
};

}  // namespace orvel
