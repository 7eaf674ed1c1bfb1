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
#include <functional>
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
  std::size_t rows_;
  std::size_t width_;
  Make make_;
};

}  // namespace orvel
