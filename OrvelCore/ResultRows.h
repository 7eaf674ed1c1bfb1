#pragma once
// The rows a result buffer holds.
#include "OrvelCore/ChunkedList.h"
#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

using ResultRows = ChunkedList<Row>;

}  // namespace orvel
