#pragma once
// The rows a result buffer holds, kept in fixed-size chunks: appending never moves the rows
// already held (one growing vector moved them all at every doubling, tens of milliseconds
// on the main thread at a few million rows), and indexing stays constant-time. Releasing
// hands the chunks to a background thread, so dropping millions of rows costs the caller
// one move of the chunk list.
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

class ResultRows {
 public:
  static constexpr std::size_t chunkShift = 12;
  static constexpr std::size_t chunkSize = std::size_t{1} << chunkShift;  // rows per chunk

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    const_iterator() = default;
    const_iterator(const ResultRows* rows, std::size_t index) : rows_(rows), index_(index) {}
    reference operator*() const { return (*rows_)[index_]; }
    pointer operator->() const { return &(*rows_)[index_]; }
    reference operator[](difference_type n) const { return (*rows_)[index_ + n]; }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { return {rows_, index_++}; }
    const_iterator& operator--() { return --index_, *this; }
    const_iterator operator--(int) { return {rows_, index_--}; }
    const_iterator& operator+=(difference_type n) { return index_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return index_ -= n, *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

   private:
    const ResultRows* rows_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = Row;
  using size_type = std::size_t;

  ResultRows() = default;
  // Frees what it still holds off the calling thread.
  ~ResultRows();
  ResultRows(ResultRows&& other) noexcept;
  ResultRows& operator=(ResultRows&& other) noexcept;
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Row& operator[](std::size_t index) const { return (*chunks_[index >> chunkShift])[index & (chunkSize - 1)]; }
  // Throws std::out_of_range past the end.
  const Row& at(std::size_t index) const;
  const Row& front() const { return (*this)[0]; }
  const Row& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Moves the batch's rows in after the last one. The batch's own storage is freed later,
  // off the calling thread.
  void append(std::vector<Row>&& batch);
  // Empties this at once; the rows are freed on a background thread.
  void release();
  // A copy of every row, for code that needs one contiguous vector.
  std::vector<Row> toVector() const;
  // Kept for callers written when the rows were one vector: it copies every row.
  operator std::vector<Row>() const { return toVector(); }

 private:
  using Chunk = std::vector<Row>;
  void releaseSpentBatches();

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
  // The emptied vectors of the batches appended since the last chunk began.
  std::vector<std::vector<Row>> spentBatches_;
};

}  // namespace orvel
