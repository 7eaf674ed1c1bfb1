#include "OrvelCore/ResultRows.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "OrvelCore/BackgroundRelease.h"

namespace orvel {

namespace {

// Rows freed between hand-backs of the freed pages on the release thread (see release()).
constexpr std::size_t kRowsPerMerge = 65536;
// Spent batches are handed to the release thread once they held this many rows: each row's
// own vector is freed there, and holding them longer would only count against the result.
constexpr std::size_t kSpentRowsPerHandOver = 2048;
// How far ahead of the last row a chunk's pages are faulted in, at least (see faultAhead).
constexpr std::size_t kFaultStepBytes = std::size_t{1} << 20;

struct Chunks {
  std::vector<OrvelValue*> blocks;
  std::size_t rows = 0;
  std::size_t width = 0;
  std::size_t rowsPerChunk = 0;
  ~Chunks() {
    // Newest first, handing the freed pages back after every few tens of thousands of
    // rows. Each hand-back holds the allocator's locks while it runs, so each covers a
    // bounded part: handing back the freeing of millions at once held them for a tenth of
    // a second, handing back after every few rows held them so often that streaming
    // slowed. (Without memory::configureAllocator, as in tests, it also merges the small
    // blocks glibc kept aside unmerged.)
    std::size_t sinceMerge = 0;
    while (!blocks.empty()) {
      const std::size_t first = (blocks.size() - 1) * rowsPerChunk;
      std::size_t held = rows - first;
      OrvelValue* cells = blocks.back();
      while (held > 0) {
        const std::size_t step = std::min(held, kRowsPerMerge - sinceMerge);
        std::destroy_n(cells + (held - step) * width, step * width);
        held -= step;
        sinceMerge += step;
        if (sinceMerge == kRowsPerMerge) {
          memory::mergeFreedBlocks();
          sinceMerge = 0;
        }
      }
      std::free(cells);
      blocks.pop_back();
      rows = first;
    }
    if (sinceMerge > 0) memory::mergeFreedBlocks();
  }
};

}  // namespace

// Filled once by the preparing thread; freed with its block if nobody took it.
struct ResultRows::BlockSlot {
  explicit BlockSlot(std::size_t capacity) : capacity(capacity) {}
  ~BlockSlot() { std::free(block.load(std::memory_order_acquire)); }
  const std::size_t capacity;
  std::atomic<void*> block{nullptr};
};

ResultRows::ResultRows(ResultRows&& other) noexcept
    : fewestChunkBytes_(other.fewestChunkBytes_),
      chunks_(std::exchange(other.chunks_, {})),
      size_(std::exchange(other.size_, 0)),
      chunkRows_(std::exchange(other.chunkRows_, 0)),
      madeBytes_(other.madeBytes_),
      kept_(std::exchange(other.kept_, {})),
      lastKept_(std::exchange(other.lastKept_, 0)),
      made_(std::exchange(other.made_, {})),
      partReads_(std::exchange(other.partReads_, 0)),
      width_(std::exchange(other.width_, 0)),
      chunkShift_(std::exchange(other.chunkShift_, 0)),
      chunkMask_(std::exchange(other.chunkMask_, 0)),
      trimmedRows_(std::exchange(other.trimmedRows_, 0)),
      faultedRows_(std::exchange(other.faultedRows_, 0)),
      payloads_(std::move(other.payloads_)),
      pendingBlock_(std::move(other.pendingBlock_)),
      pendingChunk_(std::move(other.pendingChunk_)),
      pendingHandBack_(std::move(other.pendingHandBack_)),
      spentBatches_(std::exchange(other.spentBatches_, {})),
      spentRows_(std::exchange(other.spentRows_, 0)) {}

ResultRows& ResultRows::operator=(ResultRows&& other) noexcept {
  if (this == &other) return *this;
  release();
  fewestChunkBytes_ = other.fewestChunkBytes_;
  chunks_ = std::exchange(other.chunks_, {});
  size_ = std::exchange(other.size_, 0);
  chunkRows_ = std::exchange(other.chunkRows_, 0);
  madeBytes_ = other.madeBytes_;
  kept_ = std::exchange(other.kept_, {});
  lastKept_ = std::exchange(other.lastKept_, 0);
  made_ = std::exchange(other.made_, {});
  partReads_ = std::exchange(other.partReads_, 0);
  width_ = std::exchange(other.width_, 0);
  chunkShift_ = std::exchange(other.chunkShift_, 0);
  chunkMask_ = std::exchange(other.chunkMask_, 0);
  trimmedRows_ = std::exchange(other.trimmedRows_, 0);
  faultedRows_ = std::exchange(other.faultedRows_, 0);
  payloads_ = std::move(other.payloads_);
  pendingBlock_ = std::move(other.pendingBlock_);
  pendingChunk_ = std::move(other.pendingChunk_);
  pendingHandBack_ = std::move(other.pendingHandBack_);
  spentBatches_ = std::exchange(other.spentBatches_, {});
  spentRows_ = std::exchange(other.spentRows_, 0);
  return *this;
}

void ResultRows::setWidth(std::size_t width) {
  width_ = width;
  const std::size_t rowBytes = std::max<std::size_t>(width_, 1) * sizeof(OrvelValue);
  chunkShift_ = 0;
  while ((std::size_t{1} << chunkShift_) * rowBytes < fewestChunkBytes_) ++chunkShift_;
  chunkMask_ = (std::size_t{1} << chunkShift_) - 1;
}

void ResultRows::appendCells(std::vector<Row>& batch) {
  if (batch.empty()) return;
  if (size_ == 0) {
    std::size_t width = 0;
    for (const auto& row : batch) width = std::max(width, row.size());
    setWidth(width);
  }
  if (!kept_.empty()) return keepCells(batch);
  const std::size_t chunkCells = (std::size_t{1} << chunkShift_) * width_;
  OrvelValue* next = width_ == 0 || chunks_.empty() ? nullptr : chunks_.back() + (chunkRows_ & chunkMask_) * width_;
  for (auto& row : batch) {
    const std::size_t inChunk = chunkRows_ & chunkMask_;
    if (width_ > 0 && inChunk == 0) {
      chunks_.push_back(takeChunk(chunkCells * sizeof(OrvelValue)));
      next = chunks_.back();
      faultAhead(0);
    } else if (width_ > 0 && inChunk == trimmedRows_) {
      // Rows again past where shrinkToFit handed the chunk's pages back: that hand-back
      // must not reach them. The pages it did hand back are mapped again as they are
      // written, faulted in ahead as a fresh chunk's are.
      cancelHandBack();
      trimmedRows_ = 0;
      faultedRows_ = inChunk;
      faultAhead(inChunk);
    }
    placeRow(next, row);
    next += width_;
    ++chunkRows_;
    ++size_;
  }
  if (width_ > 0) {
    const std::size_t held = rowsInLastChunk();
    faultAhead(held);
    if (held >= rowsPerChunk() / 2) orderChunk(chunkCells * sizeof(OrvelValue));
  }
  supplyPayloadBlock();
}

// A chunk is a mapping of its own, and making one waits for the process's map lock, which
// the other threads' allocators, page faulting and freeing take over and over while rows
// stream: on the main thread that wait reached milliseconds on a busy machine. So the next
// chunk is made on the preparing thread once the last one is half full, with its first pages
// faulted in; this makes one itself only when that one has not come yet.
OrvelValue* ResultRows::takeChunk(std::size_t bytes) {
  if (pendingChunk_ && pendingChunk_->capacity == bytes) {
    if (void* block = pendingChunk_->block.exchange(nullptr, std::memory_order_acquire)) {
      pendingChunk_.reset();
      faultedRows_ = firstFaultedRows();
      return static_cast<OrvelValue*>(block);
    }
  }
  dropSlot(pendingChunk_);
  // Uninitialised: the pages of a fresh mapping are touched only as cells arrive.
  void* block = std::malloc(bytes);
  if (block == nullptr) throw std::bad_alloc();
  faultedRows_ = 0;
  return static_cast<OrvelValue*>(block);
}

void ResultRows::orderChunk(std::size_t bytes) {
  if (pendingChunk_) return;
  pendingChunk_ = std::make_shared<BlockSlot>(bytes);
  const std::size_t faulted = firstFaultedRows() * width_ * sizeof(OrvelValue);
  background::prepare([slot = pendingChunk_, faulted] {
    void* block = std::malloc(slot->capacity);
    if (block == nullptr) return;
    memory::prefault(block, faulted);
    slot->block.store(block, std::memory_order_release);
  });
}

// A block made ahead and not taken is freed on the release thread, after it was made:
// freeing a chunk here would be the very wait the slot is for.
void ResultRows::dropSlot(std::shared_ptr<BlockSlot>& slot) {
  if (slot) background::release([spent = std::move(slot)] {});
  slot.reset();
}

void ResultRows::placeRow(OrvelValue* to, Row& row) {
  const std::size_t moved = std::min(row.size(), width_);
  for (std::size_t c = 0; c < moved; ++c) payloads_.place(to + c, row[c]);
  for (std::size_t c = moved; c < width_; ++c) std::construct_at(to + c);
}

void ResultRows::appendEncoded(EncodedRows&& batch) {
  if (batch.size() == 0) return;
  if (size_ == 0) setWidth(batch.width());
  if (batch.width() != width_) {
    ResultEvent made = ResultEvent::rows(std::move(batch));
    return appendCells(made.rowBatch());
  }
  const std::size_t rows = batch.size();
  // Cells the driver made already are kept in the block it made them in, unread here.
  if (OrvelValue* cells = batch.takeCells()) {
    kept_.push_back({size_, rows, cells, std::nullopt});
  } else {
    kept_.push_back({size_, rows, nullptr, std::move(batch)});
  }
  size_ += rows;
}

namespace {

void freeCells(OrvelValue* cells, std::size_t count) {
  std::destroy_n(cells, count);
  std::free(cells);
}

// Release thread only: counts the rows whose wire form or cells were freed there, and hands
// the freed pages back after every kRowsPerMerge of them. The wire forms were allocated in
// the reader threads' arenas, which otherwise keep the freed pages resident, however few
// of their blocks are still in use; `now` hands them back whatever the count.
void freedRows(std::size_t rows, bool now = false) {
  static std::size_t sinceMerge = 0;
  sinceMerge += rows;
  if (sinceMerge == 0 || (!now && sinceMerge < kRowsPerMerge)) return;
  memory::mergeFreedBlocks();
  sinceMerge = 0;
}

}  // namespace

void ResultRows::keepCells(std::vector<Row>& batch) {
  void* block = std::malloc(std::max<std::size_t>(batch.size() * width_, 1) * sizeof(OrvelValue));
  if (block == nullptr) throw std::bad_alloc();
  auto* cells = static_cast<OrvelValue*>(block);
  OrvelValue* next = cells;
  for (auto& row : batch) {
    placeRow(next, row);
    next += width_;
  }
  kept_.push_back({size_, batch.size(), cells, std::nullopt});
  size_ += batch.size();
  supplyPayloadBlock();
}

ResultRows::KeptBatch& ResultRows::keptBatchOf(std::size_t index) const {
  std::size_t at = lastKept_;
  if (at >= kept_.size() || index < kept_[at].first || index - kept_[at].first >= kept_[at].rows) {
    auto after = std::upper_bound(kept_.begin(), kept_.end(), index,
                                  [](std::size_t i, const KeptBatch& batch) { return i < batch.first; });
    at = static_cast<std::size_t>(after - kept_.begin()) - 1;
    lastKept_ = at;
  }
  return kept_[at];
}

RowView ResultRows::keptRow(std::size_t index) const {
  KeptBatch& batch = keptBatchOf(index);
  const std::size_t row = index - batch.first;
  if (batch.cells) return {batch.cells + row * width_, width_};
  return {partCells(batch, row / kRowsMadeTogether) + (row % kRowsMadeTogether) * width_, width_};
}

namespace {

std::size_t rowsOfPart(std::size_t batchRows, std::size_t part, std::size_t partRows) {
  return std::min(partRows, batchRows - part * partRows);
}

}  // namespace

std::size_t ResultRows::partsMadeAtMost() const {
  const std::size_t partBytes = kRowsMadeTogether * std::max<std::size_t>(width_, 1) * sizeof(OrvelValue);
  return std::max(kFewestPartsMade, madeBytes_ / partBytes);
}

// The part read longest ago is found by looking at every part held: there are a few dozen,
// and making a part costs far more. Its values were made on this thread, as the store's
// reads are, and a part is a few hundred rows at most, so it is let go here.
OrvelValue* ResultRows::dropPartReadLongestAgo(std::size_t cells) const {
  auto oldest = std::min_element(made_.begin(), made_.end(), [&](const MadePart& a, const MadePart& b) {
    return kept_[a.batch].parts[a.part].readAt < kept_[b.batch].parts[b.part].readAt;
  });
  KeptBatch& batch = kept_[oldest->batch];
  OrvelValue* block = std::exchange(batch.parts[oldest->part].cells, nullptr);
  const std::size_t held = rowsOfPart(batch.rows, oldest->part, kRowsMadeTogether) * width_;
  *oldest = made_.back();
  made_.pop_back();
  std::destroy_n(block, held);
  if (held == cells) return block;
  std::free(block);
  return nullptr;
}

OrvelValue* ResultRows::partCells(KeptBatch& batch, std::size_t part) const {
  if (batch.parts.empty()) batch.parts.resize((batch.rows + kRowsMadeTogether - 1) / kRowsMadeTogether);
  Part& held = batch.parts[part];
  held.readAt = ++partReads_;
  if (held.cells) return held.cells;
  const std::size_t rows = rowsOfPart(batch.rows, part, kRowsMadeTogether);
  const std::size_t count = rows * width_;
  made_.reserve(partsMadeAtMost());
  OrvelValue* block = made_.size() >= partsMadeAtMost() ? dropPartReadLongestAgo(count) : nullptr;
  if (block == nullptr) {
    block = static_cast<OrvelValue*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(OrvelValue)));
    if (block == nullptr) throw std::bad_alloc();
  }
  std::uninitialized_value_construct_n(block, count);
  try {
    batch.encoded->makeInto(part * kRowsMadeTogether, rows, RowCells(block, width_));
  } catch (...) {
    std::destroy_n(block, count);
    std::free(block);
    throw;
  }
  // Long payloads keep blocks of their own, rather than going to the store's arena as
  // appended rows' do: the arena gives nothing back while the store lives, and a part's
  // cells may be made again and again.
  held.cells = block;
  made_.push_back({static_cast<std::size_t>(&batch - kept_.data()), part});
  return block;
}

// The last chunk's pages are faulted in on the preparing thread a step ahead of its rows,
// not here a page at a time as the rows are written: on the main thread that was most of
// what appending cost. A step at a time, not the whole chunk at once: the system's
// bookkeeping for a whole chunk's thousands of pages held up a small result's last rows
// and its end by several milliseconds, for pages its rows never reached. (Freeing the
// chunk runs on the release thread, after these: see background::release.)
std::size_t ResultRows::faultStepRows() const {
  return std::max<std::size_t>(1, kFaultStepBytes / (width_ * sizeof(OrvelValue)));
}

std::size_t ResultRows::firstFaultedRows() const { return std::min(rowsPerChunk(), 2 * faultStepRows()); }

void ResultRows::faultAhead(std::size_t filled) {
  const std::size_t rows = rowsPerChunk();
  const std::size_t step = faultStepRows();
  if (faultedRows_ >= std::min(rows, filled + step)) return;
  const std::size_t from = std::max(faultedRows_, filled);
  const std::size_t to = std::min(rows, filled + 2 * step);
  faultedRows_ = to;
  if (from >= to) return;
  background::prepare([cells = static_cast<void*>(chunks_.back() + from * width_),
                       bytes = (to - from) * width_ * sizeof(OrvelValue)] { memory::prefault(cells, bytes); });
}

void ResultRows::supplyPayloadBlock() {
  if (pendingBlock_) {
    void* block = pendingBlock_->block.exchange(nullptr, std::memory_order_acquire);
    if (block == nullptr) return;  // not made yet
    payloads_.supplyBlock(block, pendingBlock_->capacity);
    pendingBlock_.reset();
  }
  const std::size_t wanted = payloads_.blockWanted();
  if (wanted == 0) return;
  // Allocated and faulted in on the preparing thread, so that neither growing the heap nor
  // the first writes to its pages happen here; should it come late, the arena allocates
  // its next block itself.
  pendingBlock_ = std::make_shared<BlockSlot>(wanted);
  background::prepare([slot = pendingBlock_] {
    const std::size_t bytes = PayloadArena::blockBytes(slot->capacity);
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    memory::prefault(block, bytes);
    slot->block.store(block, std::memory_order_release);
  });
}

void ResultRows::append(std::vector<Row>&& batch) {
  appendCells(batch);
  spentRows_ += batch.size();
  // Each row's vector was allocated by the thread that read it, in that thread's allocator
  // arena; freeing them here would make the caller (the main thread) wait on that arena's
  // lock while the reader allocates and the release thread frees and merges there.
  spentBatches_.push_back(std::move(batch));
  if (spentRows_ >= kSpentRowsPerHandOver) releaseSpentBatches();
}

void ResultRows::release() {
  releaseSpentBatches();
  // Before the rows go: the values that refer into the arena's block keep it, and the
  // next rows start afresh, with a small block.
  payloads_ = PayloadArena();
  dropSlot(pendingBlock_);
  dropSlot(pendingChunk_);
  pendingHandBack_.reset();  // it runs before the chunks are freed
  trimmedRows_ = 0;
  faultedRows_ = 0;
  lastKept_ = 0;
  made_.clear();
  partReads_ = 0;
  if (!kept_.empty()) {
    background::release([kept = std::make_shared<std::vector<KeptBatch>>(std::exchange(kept_, {})), width = width_] {
      for (auto& batch : *kept) {
        if (batch.cells) freeCells(batch.cells, batch.rows * width);
        for (std::size_t part = 0; part < batch.parts.size(); ++part)
          if (batch.parts[part].cells)
            freeCells(batch.parts[part].cells, rowsOfPart(batch.rows, part, kRowsMadeTogether) * width);
        batch.encoded.reset();
        batch.parts = {};
        freedRows(batch.rows);
      }
      kept->clear();
      freedRows(0, true);  // a replaced result's memory comes back now
    });
  }
  if (size_ == 0) return;
  size_ = 0;
  auto chunks = std::make_shared<Chunks>();
  chunks->blocks = std::exchange(chunks_, {});
  chunks->rows = std::exchange(chunkRows_, 0);
  chunks->width = width_;
  chunks->rowsPerChunk = rowsPerChunk();
  width_ = 0;
  if (chunks->blocks.empty()) return;  // rows without cells
  background::release([chunks = std::move(chunks)] {});
}

// Hands the last chunk's pages past its last row back, on the release thread (a call on
// this one would wait for the process's map lock behind the threads that map, unmap and
// fault pages in meanwhile); the chunk stays whole, its untouched end costing nothing.
// Under a lock, which a row appended there later takes first (see cancelHandBack).
struct ResultRows::PageHandBack {
  std::mutex mutex;
  bool cancelled = false;
};

void ResultRows::cancelHandBack() {
  const auto handBack = std::exchange(pendingHandBack_, nullptr);
  if (!handBack) return;
  std::lock_guard lock(handBack->mutex);
  handBack->cancelled = true;
}

void ResultRows::shrinkToFit() {
  // Blocks still being made are freed with their slots.
  dropSlot(pendingBlock_);
  dropSlot(pendingChunk_);
  if (void* spare = payloads_.takeSpare()) background::release([spare] { std::free(spare); });
  payloads_.shrinkToFit();
  if (width_ == 0 || chunks_.empty()) return;
  const std::size_t held = rowsInLastChunk();
  if (held == rowsPerChunk() || held == trimmedRows_) return;
  pendingHandBack_ = std::make_shared<PageHandBack>();
  background::release([handBack = pendingHandBack_, from = static_cast<void*>(chunks_.back() + held * width_),
                       bytes = (rowsPerChunk() - held) * width_ * sizeof(OrvelValue)] {
    std::lock_guard lock(handBack->mutex);
    if (!handBack->cancelled) memory::handBackPages(from, bytes);
  });
  trimmedRows_ = held;
}

void ResultRows::releaseSpentBatches() {
  spentRows_ = 0;
  if (spentBatches_.empty()) return;
  background::release([spent = std::make_shared<std::vector<std::vector<Row>>>(std::exchange(spentBatches_, {}))] {});
}

std::vector<Row> ResultRows::copy(std::size_t first, std::size_t last) const {
  last = std::min(last, size_);
  std::vector<Row> rows;
  if (first >= last) return rows;
  rows.reserve(last - first);
  for (std::size_t i = first; i < last;) {
    if (i < chunkRows_) {
      rows.push_back((*this)[i++].toRow());
      continue;
    }
    KeptBatch& batch = keptBatchOf(i);
    const std::size_t row = i - batch.first;
    const std::size_t part = row / kRowsMadeTogether;
    if (batch.cells || (!batch.parts.empty() && batch.parts[part].cells)) {
      rows.push_back((*this)[i++].toRow());
      continue;
    }
    // A part still as it was sent is made for the copy alone: reading every row out (an
    // export of the held rows, a copy of all of them) leaves the store no larger.
    const std::size_t count = std::min(std::min((part + 1) * kRowsMadeTogether, batch.rows) - row, last - i);
    std::vector<Row> made(count, Row(width_));
    batch.encoded->makeInto(row, count, RowCells(made));
    rows.insert(rows.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    i += count;
  }
  return rows;
}

std::vector<Row> ResultRows::copyRows(const std::vector<std::size_t>& indexes) const {
  std::vector<Row> rows;
  rows.reserve(indexes.size());
  // Each run of consecutive rows is copied at once: a kept batch's rows are then made in
  // one step, not each by stepping over the rows before it again.
  for (std::size_t k = 0; k < indexes.size();) {
    std::size_t end = k + 1;
    while (end < indexes.size() && indexes[end] == indexes[end - 1] + 1) ++end;
    auto run = copy(indexes[k], indexes[end - 1] + 1);
    rows.insert(rows.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    k = end;
  }
  return rows;
}

std::vector<Row> ResultRows::toVector() const { return copy(0, size_); }

}  // namespace orvel
