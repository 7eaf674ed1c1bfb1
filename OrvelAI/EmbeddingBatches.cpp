/*
 * Item start runs on the calling thread, so width 1 creates no threads; 5 items at width 2 run as
 * 0-1, 2-3, 4.
 */
#include "OrvelAI/EmbeddingBatches.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace orvel {

void runInBatches(std::size_t count, int width, const std::function<void(std::size_t)>& work) {
  const std::size_t batch = static_cast<std::size_t>(std::max(1, width));
  for (std::size_t start = 0; start < count; start += batch) {
    const std::size_t end = std::min(count, start + batch);
    std::vector<std::jthread> threads;
    // An exception leaving work here would terminate the process.
    for (std::size_t i = start + 1; i < end; ++i) threads.emplace_back([&work, i] { work(i); });
    work(start);
  }  // the batch's threads join here
}

}  // namespace orvel
