#pragma once
// The clipboard text of a copy of many grid rows, built slice by slice into one buffer
// that grows by doubling (a block of its own past a few megabytes, which goes back to the
// system whole when freed), rather than as a string per cell and per line: a million rows
// built so left a gigabyte of small freed blocks below live ones. Plain C++, so that it
// runs on any thread; it reads only the rows it is given.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "OrvelCore/RowEncoder.h"
#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelUI/Views/Grids/GridCopyFormat.h"

namespace orvel {

// A rectangle of selected cells, in grid rows and columns, both ends included.
struct GridCellRange {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  bool contains(int row, int column) const { return row >= top && row <= bottom && column >= left && column <= right; }
};

class GridCopyText {
 public:
  // The grid's own copy (Ctrl+C): the shown text of each selected cell among `columns`
  // (ascending), tab-separated, one line per row; unselected cells inside stay empty. The
  // rows appended hold every column of the grid, as ResultGridModel::shownRows makes them.
  static GridCopyText selection(std::vector<int> columns, std::vector<GridCellRange> ranges);
  // The rows as ClipboardFormatter writes them, for csv, json and markdown.
  static GridCopyText formatted(GridCopyFormat format, const std::vector<ColumnMeta>& columns);
  // The rows as one INSERT into `table`, as ClipboardFormatter::sqlInserts writes it, each
  // value through the dialect's own literal (which the building thread keeps alive).
  static GridCopyText sqlInserts(const TableRef& table, const std::vector<ColumnMeta>& columns,
                                 std::shared_ptr<const SQLDialect> dialect);

  // Room for `rows` rows at the bytes a row took so far (call it after a first slice).
  void reserveFor(std::size_t rows);
  // `rows[i]` is grid row `gridRows[i]` (selection copies read the ranges by it).
  void append(const std::vector<int>& gridRows, const std::vector<Row>& rows);
  std::size_t rowsAppended() const { return rowsAppended_; }
  // The whole text; empty for a CSV text that is not valid UTF-8 and for an INSERT of no
  // rows, as ClipboardFormatter's.
  std::string finish();

 private:
  enum class Kind { selection, csv, json, markdown, sqlInsert };
  explicit GridCopyText(Kind kind) : kind_(kind) {}
  void appendSelectionLine(int gridRow, const Row& row);
  void appendMarkdownLine(const Row& row);

  Kind kind_;
  std::string text_;
  std::size_t rowsAppended_ = 0;
  std::size_t headBytes_ = 0;  // what came before the first row
  // selection
  std::vector<int> columns_;
  std::vector<GridCellRange> ranges_;
  // csv and json
  std::unique_ptr<CSVRowEncoder> csv_;
  std::vector<std::string> names_;
  std::string scratch_;
  // sqlInsert
  std::shared_ptr<const SQLDialect> dialect_;
};

}  // namespace orvel
