#pragma once
// Runs `work` for the items 0..count-1 in consecutive batches of `width`, the items of one
// batch at once on threads of their own; the next batch starts when the whole batch has
// ended, so at most `width` requests are ever in flight. Blocking.
#include <cstddef>
#include <functional>

namespace orvel {

void runInBatches(std::size_t count, int width, const std::function<void(std::size_t index)>& work);

}  // namespace orvel
