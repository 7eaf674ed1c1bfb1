#include "OrvelCore/ResultRows.h"

#include <stdexcept>
#include <string>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelPlatform/Memory.h"

namespace orvel {

namespace {

constexpr std::size_t chunksPerTrim = 16;

}  // namespace

ResultRows::~ResultRows() { release(); }

ResultRows::ResultRows(ResultRows&& other) noexcept
    : chunks_(std::move(other.chunks_)), size_(other.size_), spentBatches_(std::move(other.spentBatches_)) {
  other.chunks_.clear();
  other.size_ = 0;
  other.spentBatches_.clear();
}

ResultRows& ResultRows::operator=(ResultRows&& other) noexcept {
  if (this == &other) return *this;
  release();
  chunks_ = std::move(other.chunks_);
  size_ = other.size_;
  spentBatches_ = std::move(other.spentBatches_);
  other.chunks_.clear();
  other.size_ = 0;
  other.spentBatches_.clear();
  return *this;
}

const Row& ResultRows::at(std::size_t index) const {
  if (index >= size_)
    throw std::out_of_range("row " + std::to_string(index) + " of " + std::to_string(size_));
  return (*this)[index];
}

void ResultRows::append(std::vector<Row>&& batch) {
  for (auto& row : batch) {
    if ((size_ & (chunkSize - 1)) == 0) {
      releaseSpentBatches();
      chunks_.push_back(std::make_unique<Chunk>());
      chunks_.back()->reserve(chunkSize);
    }
    chunks_.back()->push_back(std::move(row));
    ++size_;
  }
  batch.clear();
  // The batch was allocated by the thread that read it, in that thread's allocator arena;
  // freeing it here would make the caller (the main thread) wait on that arena's lock
  // while the reader allocates and the release thread frees and merges there.
  spentBatches_.push_back(std::move(batch));
}

void ResultRows::releaseSpentBatches() {
  if (spentBatches_.empty()) return;
  // A few dozen kilobytes: freed without a merge of its own.
  background::release([spent = std::make_shared<std::vector<std::vector<Row>>>(std::move(spentBatches_))] {});
  spentBatches_.clear();
}

void ResultRows::release() {
  releaseSpentBatches();
  if (chunks_.empty()) return;
  auto chunks = std::make_shared<std::vector<std::unique_ptr<Chunk>>>(std::move(chunks_));
  chunks_.clear();
  size_ = 0;
  background::release([chunks] {
    // Newest first, with a trim every few chunks: glibc keeps freed small blocks unmerged
    // until some later allocation merges them all at once, and millions of them made that
    // allocation (a repaint's, on the main thread) take hundreds of milliseconds. Merging
    // here every few chunks keeps each merge, and the allocator lock it holds, short;
    // merging after every chunk held the lock so often that streaming slowed.
    std::size_t freed = 0;
    while (!chunks->empty()) {
      chunks->pop_back();
      if (++freed % chunksPerTrim == 0 || chunks->empty()) memory::mergeFreedBlocks();
    }
  });
}

std::vector<Row> ResultRows::toVector() const {
  std::vector<Row> copy;
  copy.reserve(size_);
  for (const auto& chunk : chunks_) copy.insert(copy.end(), chunk->begin(), chunk->end());
  return copy;
}

}  // namespace orvel
