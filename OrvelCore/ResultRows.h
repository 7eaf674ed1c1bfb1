#pragma once
// The rows a result buffer holds, their cells stored inline.
//
// A result has one column count, so row i's cells are cells i*width .. i*width+width-1 of
// one run: each chunk is a single block of cells for a power of two of rows, with no per-row
// header or block (a row held as its own vector cost a 24-byte header plus a separate block
// of cells, which for ten cells was a fifth more than the cells themselves). Appending never
// moves the rows already held (a view may read a row while the next batch arrives), and
// indexing stays constant-time: a shift and a mask find the chunk and the row in it.
//
// A chunk is at least memory::directlyMappedSize, so each one is a mapping of its own, whose
// pages are touched only as rows arrive: freed, it goes back to the system whole instead of
// leaving a hole of hundreds of megabytes in the heap, which a later large block (the grid
// header's section list) would be placed in and then copied out of as it grows. Releasing
// hands the chunks to the release thread, so dropping millions of rows costs the caller one
// move of the chunk list. Once a result has ended, shrinkToFit gives back what the last
// chunk holds past its last row (its pages are faulted in ahead of the rows, see
// faultAhead, so they would otherwise stay resident).
//
// Long texts, byte strings, decimals and JSON documents of up to a few hundred bytes are
// copied into the store's PayloadArena as they are appended, rather than kept in a block of
// their own each: that header and allocator block cost about as much again as a typical
// long text. Values copied out share the arena's block, so they stay valid after the rows
// are released. shrinkToFit also has the arena give back its block made ahead and the
// untouched pages of its current block.
//
// Rows a driver hands on as the engine sent them (appendEncoded) are kept so, batch by
// batch, after the rows in chunks, for as long as the store holds them: the cells of a part
// of a batch are made, in a block of their own, when one of its rows is read, and the store
// keeps the cells of the parts read last only (at least kFewestPartsMade parts, as many as
// fit in `madeBytes`), making a part again when it is read after its cells went. Made
// cells (24 bytes each) take several times the bytes of the rows as sent, so a result
// read through, by a scroll over all of it or an export, stays as small as it came rather
// than growing past the client library's own result. Once a batch is kept so,
// every later batch of the result is kept so too (one that comes as values, in a block
// of its own), so that the chunks stay a prefix. Reading a row of such a batch may so make
// its cells, and let the cells of the part read longest ago go: like every read of the
// store, it is for the store's own thread. A batch whose cells the driver made itself, in
// one block (EncodedRows::ofCells), is kept in that block as it came: this thread never
// reads its cells to keep them, so the driver's thread never finds them in this one's cache.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "OrvelCore/ChunkedList.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/Memory.h"

namespace orvel {

// One held row, read-only: a span of its cells. It points into the store, so it is good
// while the row is held (appending keeps it; release and a new result end it) and, for a
// row kept as the engine sent it, until rows of kFewestPartsMade other parts have been
// read after it (see ResultRows); toRow() copies it for code that keeps a row longer or
// needs a Row.
class RowView {
 public:
  using value_type = OrvelValue;
  using size_type = std::size_t;
  using const_iterator = const OrvelValue*;
  using iterator = const_iterator;

  RowView() = default;
  RowView(const OrvelValue* cells, std::size_t size) : cells_(cells), size_(size) {}
  // Any contiguous cells, such as a Row the caller has built.
  RowView(const Row& row) : cells_(row.data()), size_(row.size()) {}  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const OrvelValue& operator[](std::size_t column) const { return cells_[column]; }
  // Throws std::out_of_range past the last cell.
  const OrvelValue& at(std::size_t column) const {
    if (column >= size_) throw std::out_of_range("cell " + std::to_string(column) + " of " + std::to_string(size_));
    return cells_[column];
  }
  const OrvelValue& front() const { return cells_[0]; }
  const OrvelValue& back() const { return cells_[size_ - 1]; }
  const OrvelValue* data() const { return cells_; }
  const_iterator begin() const { return cells_; }
  const_iterator end() const { return cells_ + size_; }

  Row toRow() const { return Row(begin(), end()); }
  explicit operator Row() const { return toRow(); }

  friend bool operator==(const RowView& a, const RowView& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

 private:
  const OrvelValue* cells_ = nullptr;
  std::size_t size_ = 0;
};

class ResultRows {
 public:
  // Yields RowView by value: there is no Row object in the store to refer to.
  using const_iterator = IndexIterator<ResultRows, RowView>;
  using iterator = const_iterator;
  using value_type = RowView;
  using size_type = std::size_t;

  // The cells made of rows kept as sent that a store holds at most, unless kFewestPartsMade
  // parts take more, and those parts.
  static constexpr std::size_t kMadeBytes = std::size_t{2} << 20;
  static constexpr std::size_t kFewestPartsMade = 16;

  // `fewestChunkBytes`: a chunk holds the fewest rows, a power of two, whose cells fill at
  // least this much (tests pass a small figure to cross many chunk edges in few rows).
  // `madeBytes`: the cells made of rows kept as sent that are held (see above).
  explicit ResultRows(std::size_t fewestChunkBytes = memory::directlyMappedSize, std::size_t madeBytes = kMadeBytes)
      : fewestChunkBytes_(fewestChunkBytes), madeBytes_(madeBytes) {}
  // Frees what it still holds off the calling thread.
  ~ResultRows() { release(); }
  ResultRows(ResultRows&& other) noexcept;
  ResultRows& operator=(ResultRows&& other) noexcept;
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The cells of each row: the widest row of the first batch appended since the store was
  // last empty (0 while empty).
  std::size_t width() const { return width_; }
  // The rows of one chunk; a power of two, fixed with the width.
  std::size_t rowsPerChunk() const { return std::size_t{1} << chunkShift_; }

  RowView operator[](std::size_t index) const {
    if (index >= chunkRows_) return keptRow(index);
    const OrvelValue* chunk = width_ == 0 ? nullptr : chunks_[index >> chunkShift_];
    return {chunk + (index & chunkMask_) * width_, width_};
  }
  // Throws std::out_of_range past the end.
  RowView at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("row " + std::to_string(index) + " of " + std::to_string(size_));
    return (*this)[index];
  }
  RowView front() const { return (*this)[0]; }
  RowView back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Moves the batch's cells in after the last row: each OrvelValue in a block of its own
  // moved, its payload untouched, except the long payloads the arena takes, which are
  // copied there and left in the batch; a value held inline is copied, and left in the
  // batch too (see PayloadArena::place). Rows of the store's width are the rule; a shorter
  // one is filled up with NULL, as a grid shows it, and a longer one's extra cells, which no
  // column names, are dropped. The batch keeps its emptied rows and those payloads, for the
  // caller to free where they were allocated.
  void appendCells(std::vector<Row>& batch);
  // As appendCells; the emptied rows are freed later, on the release thread.
  void append(std::vector<Row>&& batch);
  // Keeps the batch as it is, the cells of each part of it made when one of the part's rows
  // is first read (see KeptBatch). A batch of another width than the store's is made now,
  // and appended as appendCells does.
  void appendEncoded(EncodedRows&& batch);

  // Empties this at once; the rows are freed on the release thread.
  void release();
  // Gives back the memory of the last chunk past its last row, and what the store of long
  // payloads made ahead of need, for a result that has ended. Rows may still be appended
  // later; nothing held moves.
  void shrinkToFit();

  // A copy of every row, for code that needs Rows.
  std::vector<Row> toVector() const;
  // A copy of the rows [first, last). Rows kept as sent whose cells were not made yet are
  // made for the copy alone, not kept.
  std::vector<Row> copy(std::size_t first, std::size_t last) const;
  // A copy of the rows at `indexes`, in that order, those past the end left out; made as
  // copy() makes them, so that copying many selected rows leaves them as they were held.
  std::vector<Row> copyRows(const std::vector<std::size_t>& indexes) const;

 private:
  // A block made ahead of need on the preparing thread (background::prepare).
  struct BlockSlot;
  // A part of a batch kept as sent: its cells, null while they are not made, and when one
  // of its rows was read last (a count of the reads of made parts).
  struct Part {
    OrvelValue* cells = nullptr;
    std::uint64_t readAt = 0;
  };
  // A batch kept as the engine sent it, or (after one) as made cells: its rows start at
  // `first`. A batch of values is one block of cells (`cells`, rows * width). One kept as
  // sent (`encoded`) is made a part of kRowsMadeTogether rows at a time, when one of the
  // part's rows is read (`parts`). A grid scrolled to the end of a streaming result reads a
  // few dozen rows of each newest batch, and making the batch's thousands of rows for them
  // was most of its repaints.
  struct KeptBatch {
    std::size_t first = 0;
    std::size_t rows = 0;
    OrvelValue* cells = nullptr;
    std::optional<EncodedRows> encoded;
    std::vector<Part> parts;
  };
  // A part whose cells are made: of kept batch `batch`, part `part`.
  struct MadePart {
    std::size_t batch = 0;
    std::size_t part = 0;
  };
  static constexpr std::size_t kRowsMadeTogether = 128;

  void releaseSpentBatches();
  // Sets the width and the chunks' size for the first batch since the store was empty.
  void setWidth(std::size_t width);
  // The kept batch that holds row `index` (one of the kept batches').
  KeptBatch& keptBatchOf(std::size_t index) const;
  // Row `index` of the kept batches, its part's cells made if they are not yet.
  RowView keptRow(std::size_t index) const;
  // The cells of part `part` of a batch kept as sent, made now if they are not yet.
  OrvelValue* partCells(KeptBatch& batch, std::size_t part) const;
  // The most parts whose cells are held at once.
  std::size_t partsMadeAtMost() const;
  // Lets the cells of the part read longest ago go; their block, when it holds `cells`,
  // is returned for the next part's, else freed (and null returned).
  OrvelValue* dropPartReadLongestAgo(std::size_t cells) const;
  // Places `row`'s cells in the uninitialised `to`, as appendCells describes: fitted to the
  // store's width, long payloads copied to the arena.
  void placeRow(OrvelValue* to, Row& row);
  // Appends `batch` as a kept batch of made cells.
  void keepCells(std::vector<Row>& batch);
  void supplyPayloadBlock();
  // A fresh chunk of `bytes`: the one made ahead if it has come, else one made here.
  OrvelValue* takeChunk(std::size_t bytes);
  // Has the next chunk made ahead, unless one is on its way.
  void orderChunk(std::size_t bytes);
  void dropSlot(std::shared_ptr<BlockSlot>& slot);
  // Keeps shrinkToFit's hand-back, if it has not run yet, from the rows appended next.
  void cancelHandBack();
  // The rows a step of faultAhead covers, and the rows it faults in of a fresh chunk.
  std::size_t faultStepRows() const;
  std::size_t firstFaultedRows() const;
  std::size_t rowsInLastChunk() const { return chunkRows_ - ((chunks_.size() - 1) << chunkShift_); }
  // Asks for the last chunk's pages ahead of its first `filled` rows to be faulted in.
  void faultAhead(std::size_t filled);

  std::size_t fewestChunkBytes_;
  std::vector<OrvelValue*> chunks_;  // each one block of rowsPerChunk() * width cells
  std::size_t size_ = 0;
  std::size_t chunkRows_ = 0;  // the rows held in chunks_, before the kept batches
  std::size_t madeBytes_;
  mutable std::vector<KeptBatch> kept_;
  mutable std::size_t lastKept_ = 0;  // the kept batch read last, looked at first
  mutable std::vector<MadePart> made_;  // the parts whose cells are held
  mutable std::uint64_t partReads_ = 0;
  std::size_t width_ = 0;
  std::size_t chunkShift_ = 0;
  std::size_t chunkMask_ = 0;
  // The rows of the last chunk when shrinkToFit handed the pages past them back; 0 otherwise.
  std::size_t trimmedRows_ = 0;
  // The rows of the last chunk whose pages were asked to be faulted in.
  std::size_t faultedRows_ = 0;
  PayloadArena payloads_;
  // The arena's next block, being made on the preparing thread.
  std::shared_ptr<BlockSlot> pendingBlock_;
  // The next chunk, being made on the preparing thread.
  std::shared_ptr<BlockSlot> pendingChunk_;
  // shrinkToFit's hand-back of the last chunk's end, until rows are appended there again.
  struct PageHandBack;
  std::shared_ptr<PageHandBack> pendingHandBack_;
  // The emptied batches appended since they were last handed to the release thread, and
  // how many rows they held.
  std::vector<std::vector<Row>> spentBatches_;
  std::size_t spentRows_ = 0;
};

}  // namespace orvel
