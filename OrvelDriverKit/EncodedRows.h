#pragma once
// A batch of rows kept as the engine sent them, made into values only when they are read.
//
// Making the values of a row costs about as much as reading it off the connection, and a
// grid of a million rows shows a few dozen of them. So a driver may hand its rows on in
// its own wire form together with the means to make them: a store that holds the rows
// (ResultRows) makes a batch's cells when one of its rows is first read, and any other
// consumer has them made when it asks the event for its rows (ResultEvent::rowBatch).
// What the batch makes its values from, it owns: it may be made long after the statement
// ended, on any thread.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"

namespace orvel {

// Where the cells of each row of a batch go: one block of them, row after row, or each
// row's own vector (already sized to the batch's width).
class RowCells {
 public:
  RowCells(OrvelValue* cells, std::size_t width) : cells_(cells), width_(width) {}
  explicit RowCells(std::vector<std::vector<OrvelValue>>& rows) : rows_(&rows) {}
  OrvelValue* operator()(std::size_t row) const { return rows_ ? (*rows_)[row].data() : cells_ + row * width_; }

 private:
  OrvelValue* cells_ = nullptr;
  std::size_t width_ = 0;
  std::vector<std::vector<OrvelValue>>* rows_ = nullptr;
};

class EncodedRows {
 public:
  // Makes the cells of `rows` rows of the batch from row `first` on, `width` each, where
  // `cells` says (cells(0) for row `first`), over nulls. It throws nothing but for want of
  // memory; a cell it had not reached then is still a null. Rows are made in any order,
  // each as often as asked; a driver finds where a row starts by stepping over the rows
  // before it, from the start or from where the last call ended.
  using Make = std::function<void(std::size_t first, std::size_t rows, const RowCells& cells)>;

  EncodedRows(std::size_t rows, std::size_t width, Make make) : rows_(rows), width_(width), make_(std::move(make)) {}

  // A batch whose cells the driver made itself, `rows` rows of `width` cells one after
  // another in `cells` (from std::malloc, the rows' cells constructed; the batch owns
  // them). A store that keeps rows takes the block as it is (takeCells); any other
  // consumer has the cells copied out as for a batch in wire form.
  static EncodedRows ofCells(OrvelValue* cells, std::size_t rows, std::size_t width);

  // The block of made cells, size() rows of width() cells, for the caller to own (to
  // destroy and std::free); the batch is left empty. Null for a batch in wire form.
  OrvelValue* takeCells();

  std::size_t size() const { return rows_; }
  std::size_t width() const { return width_; }
  // Drops every row after the first `rows`.
  void keepFirst(std::size_t rows) { rows_ = std::min(rows_, rows); }
  // Makes the cells of size() rows where `cells` says, over nulls.
  void makeInto(const RowCells& cells) const { makeInto(0, rows_, cells); }
  // Makes the cells of the rows [first, first + rows), cut to size(), where `cells` says.
  void makeInto(std::size_t first, std::size_t rows, const RowCells& cells) const {
    if (first < rows_) make_(first, std::min(rows, rows_ - first), cells);
  }

 private:
  struct MadeCells;

  std::size_t rows_;
  std::size_t width_;
  Make make_;
  std::shared_ptr<MadeCells> made_;  // ofCells only
};

struct EncodedRows::MadeCells {
  MadeCells(OrvelValue* cells, std::size_t rows, std::size_t width) : cells(cells), rows(rows), width(width) {}
  ~MadeCells() {
    if (!cells) return;
    std::destroy_n(cells, rows * width);
    std::free(cells);
  }
  MadeCells(const MadeCells&) = delete;
  MadeCells& operator=(const MadeCells&) = delete;
  OrvelValue* cells;
  std::size_t rows;
  std::size_t width;
};

inline EncodedRows EncodedRows::ofCells(OrvelValue* cells, std::size_t rows, std::size_t width) {
  std::shared_ptr<MadeCells> made;
  try {
    made = std::make_shared<MadeCells>(cells, rows, width);
  } catch (...) {
    MadeCells spent(cells, rows, width);  // frees them
    throw;
  }
  // The block lives as long as the batch (or a copy of it) does.
  EncodedRows batch(rows, width, [block = made.get()](std::size_t first, std::size_t count, const RowCells& to) {
    for (std::size_t r = 0; r < count; ++r)
      std::copy_n(block->cells + (first + r) * block->width, block->width, to(r));
  });
  batch.made_ = std::move(made);
  return batch;
}

inline OrvelValue* EncodedRows::takeCells() {
  if (!made_ || made_.use_count() != 1) return nullptr;  // a copy of the batch still reads it
  make_ = nullptr;
  OrvelValue* cells = std::exchange(made_->cells, nullptr);
  // The rows past those kept (keepFirst) go now.
  std::destroy_n(cells + rows_ * width_, (made_->rows - rows_) * width_);
  made_.reset();
  rows_ = 0;
  return cells;
}

}  // namespace orvel
