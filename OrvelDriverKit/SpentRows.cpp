#include "OrvelDriverKit/SpentRows.h"

#include <memory>
#include <utility>

namespace orvel {

namespace {
thread_local SpentRowPool* currentPool = nullptr;
}

SpentRowPool::SpentRowPool() : outer_(std::exchange(currentPool, this)) {}

SpentRowPool::~SpentRowPool() { currentPool = outer_; }

void recycleRows(std::vector<Row>&& batch) {
  SpentRowPool* pool = currentPool;
  std::vector<Row> spent = std::move(batch);
  if (pool == nullptr || pool->batches_.size() >= SpentRowPool::kKept || spent.empty()) return;
  pool->batches_.push_back(std::move(spent));
}

std::vector<Row> batchToFill(std::size_t rows) {
  SpentRowPool* pool = currentPool;
  if (pool == nullptr || pool->batches_.empty()) return std::vector<Row>(rows);
  std::vector<Row> batch = std::move(pool->batches_.back());
  pool->batches_.pop_back();
  batch.resize(rows);
  // The cells left behind were moved from (or are still whole, for a consumer that did
  // not take them): either way they go, and the vectors stay.
  for (auto& row : batch) row.clear();
  return batch;
}

std::function<void()> recyclingOf(std::vector<Row>&& batch) {
  return [rows = std::make_shared<std::vector<Row>>(std::move(batch))] { recycleRows(std::move(*rows)); };
}

}  // namespace orvel
