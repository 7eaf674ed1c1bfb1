#pragma once
// What a result buffer holds (rows, documents), kept in fixed-size chunks: appending never
// moves the items already held (one growing vector moved them all at every doubling, tens
// of milliseconds on the main thread at a few million), and indexing stays constant-time.
// Releasing hands the chunks to the release thread, so dropping millions of items costs the
// caller one move of the chunk list.
//
// A chunk is at least memory::directlyMappedSize, so each one is a mapping of its own
// (pages are touched only as items arrive): freed, it goes back to the system whole instead
// of leaving a hole of hundreds of megabytes in the heap, which a later large block (the
// grid header's section list) would be placed in and then copied out of as it grows.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "OrvelCore/BackgroundRelease.h"
#include "OrvelPlatform/Memory.h"

namespace orvel {

// A random-access iterator over a store read by index, such as ChunkedList and ResultRows:
// it holds the store and an index, and reads through the store's operator[], which yields
// `Reference`: a reference to an item held, or a value made on each read (a view of a row).
template <class Store, class Reference>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::remove_cvref_t<Reference>;
  using difference_type = std::ptrdiff_t;
  using reference = Reference;
  // What -> reaches through when the store yields values: the value, kept while it is used.
  struct Proxy {
    value_type value;
    const value_type* operator->() const { return &value; }
  };
  using pointer = std::conditional_t<std::is_reference_v<Reference>, std::add_pointer_t<Reference>, Proxy>;

  IndexIterator() = default;
  IndexIterator(const Store* store, std::size_t index) : store_(store), index_(index) {}
  reference operator*() const { return (*store_)[index_]; }
  pointer operator->() const {
    if constexpr (std::is_reference_v<Reference>)
      return &(*store_)[index_];
    else
      return {(*store_)[index_]};
  }
  reference operator[](difference_type n) const { return (*store_)[index_ + n]; }
  IndexIterator& operator++() { return ++index_, *this; }
  IndexIterator operator++(int) { return {store_, index_++}; }
  IndexIterator& operator--() { return --index_, *this; }
  IndexIterator operator--(int) { return {store_, index_--}; }
  IndexIterator& operator+=(difference_type n) { return index_ += n, *this; }
  IndexIterator& operator-=(difference_type n) { return index_ -= n, *this; }
  friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
  friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
    return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
  }
  friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.index_ == b.index_; }
  friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) { return a.index_ <=> b.index_; }

 private:
  const Store* store_ = nullptr;
  std::size_t index_ = 0;
};

// The fewest items, a power of two, that fill a directly mapped block.
template <class T>
constexpr std::size_t mappedChunkShift() {
  std::size_t shift = 0;
  while ((std::size_t{1} << shift) * sizeof(T) < memory::directlyMappedSize) ++shift;
  return shift;
}

template <class T, std::size_t ChunkShift = mappedChunkShift<T>()>
class ChunkedList {
 public:
  static constexpr std::size_t chunkShift = ChunkShift;
  static constexpr std::size_t chunkSize = std::size_t{1} << chunkShift;  // items per chunk

  using const_iterator = IndexIterator<ChunkedList, const T&>;
  using iterator = const_iterator;
  using value_type = T;
  using size_type = std::size_t;

  ChunkedList() = default;
  // Frees what it still holds off the calling thread.
  ~ChunkedList() { release(); }
  ChunkedList(ChunkedList&& other) noexcept
      : chunks_(std::exchange(other.chunks_, {})),
        size_(std::exchange(other.size_, 0)),
        spentBatches_(std::exchange(other.spentBatches_, {})) {}
  ChunkedList& operator=(ChunkedList&& other) noexcept {
    if (this == &other) return *this;
    release();
    chunks_ = std::exchange(other.chunks_, {});
    size_ = std::exchange(other.size_, 0);
    spentBatches_ = std::exchange(other.spentBatches_, {});
    return *this;
  }
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t index) const { return (*chunks_[index >> chunkShift])[index & (chunkSize - 1)]; }
  // Throws std::out_of_range past the end.
  const T& at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("item " + std::to_string(index) + " of " + std::to_string(size_));
    return (*this)[index];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Moves the batch's items in after the last one. The batch's own storage is freed later,
  // off the calling thread.
  void append(std::vector<T>&& batch) {
    for (auto& item : batch) {
      if ((size_ & (chunkSize - 1)) == 0) {
        releaseSpentBatches();
        chunks_.push_back(std::make_unique<Chunk>());
        chunks_.back()->reserve(chunkSize);
      }
      chunks_.back()->push_back(std::move(item));
      ++size_;
    }
    batch.clear();
    // The batch was allocated by the thread that read it, in that thread's allocator
    // arena; freeing it here would make the caller (the main thread) wait on that arena's
    // lock while the reader allocates and the release thread frees and merges there.
    spentBatches_.push_back(std::move(batch));
  }

  // Empties this at once; the items are freed on the release thread.
  void release() {
    releaseSpentBatches();
    if (chunks_.empty()) return;
    auto chunks = std::make_shared<std::vector<std::unique_ptr<Chunk>>>(std::exchange(chunks_, {}));
    size_ = 0;
    background::release([chunks] {
      // Newest first, handing the freed pages back after every few thousand items. Each
      // hand-back holds the allocator's locks while it runs, so each covers a bounded part:
      // handing back the freeing of millions at once held them for a tenth of a second,
      // handing back after every few items held them so often that streaming slowed.
      // (Without memory::configureAllocator, as in tests, it also merges the small blocks
      // glibc kept aside unmerged.)
      while (!chunks->empty()) {
        auto& chunk = *chunks->back();
        while (!chunk.empty()) {
          chunk.erase(chunk.end() - static_cast<std::ptrdiff_t>(std::min(chunk.size(), itemsPerMerge)), chunk.end());
          memory::mergeFreedBlocks();
        }
        chunks->pop_back();
      }
    });
  }

  // A copy of every item, for code that needs one contiguous vector.
  std::vector<T> toVector() const {
    std::vector<T> copy;
    copy.reserve(size_);
    for (const auto& chunk : chunks_) copy.insert(copy.end(), chunk->begin(), chunk->end());
    return copy;
  }
  // Kept for callers written when the rows were one vector: it copies every item.
  operator std::vector<T>() const { return toVector(); }

 private:
  using Chunk = std::vector<T>;
  // The items are documents, about a kilobyte of heap each: a hand-back after 65536 of
  // them held the lock of the heap that the next run's reader fills for 20 to 60 ms, and
  // a main thread that waited on it missed frames while a re-run replaced a million
  // documents. After 8192, a hand-back seldom holds it for more than 16 ms; the re-run
  // streams somewhat slower, its reader waiting on those hand-backs more often.
  static constexpr std::size_t itemsPerMerge = 8192;

  void releaseSpentBatches() {
    if (spentBatches_.empty()) return;
    // A few dozen kilobytes: freed without a merge of its own.
    background::release([spent = std::make_shared<std::vector<std::vector<T>>>(std::exchange(spentBatches_, {}))] {});
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
  // The emptied vectors of the batches appended since the last chunk began.
  std::vector<std::vector<T>> spentBatches_;
};

}  // namespace orvel
