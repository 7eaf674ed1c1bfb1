/*
 * Builds the text of a copy in a single string. A factory picks the kind and writes what precedes
 * the rows, append() adds rows in as many calls as needed, and finish() closes the text and gives
 * it away. rowsAppended_ runs across all append() calls, so separators come out right at slice
 * borders, and together with headBytes_ it gives reserveFor() its average row size.
 */
#include "OrvelUI/Views/Grids/GridCopyText.h"

#include <algorithm>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelCore/JSONValueEncoding.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

GridCopyText GridCopyText::selection(std::vector<int> columns, std::vector<GridCellRange> ranges) {
  GridCopyText text(Kind::selection);
  text.columns_ = std::move(columns);
  text.ranges_ = std::move(ranges);
  return text;
}

GridCopyText GridCopyText::formatted(GridCopyFormat format, const std::vector<ColumnMeta>& columns) {
  switch (format) {
    case GridCopyFormat::csv: {
      GridCopyText text(Kind::csv);
      text.csv_ = std::make_unique<CSVRowEncoder>(",", true, TextEncoding::utf8);
      text.text_ = text.csv_->begin(columns).value_or("");
      text.headBytes_ = text.text_.size();
      return text;
    }
    case GridCopyFormat::json: {
      GridCopyText text(Kind::json);
      text.names_ = columnNames(columns);
      text.text_ = "[\n";
      text.headBytes_ = text.text_.size();
      return text;
    }
    // An INSERT needs a table and a dialect, which this factory does not get; sqlInserts() builds
    // that kind, and sqlInsert passed here ends up as markdown.
    case GridCopyFormat::markdown:
    case GridCopyFormat::sqlInsert: break;
  }
  GridCopyText text(Kind::markdown);
  const auto names = columnNames(columns);
  // Columns a and b give "| a | b |", then "|---|---|" with no line break after it; each row
  // brings its own.
  text.text_ = "| ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text.text_ += " | ";
    ClipboardFormatter::appendMarkdownCell(text.text_, names[i]);
  }
  text.text_ += " |\n|";
  for (std::size_t i = 0; i < columns.size(); ++i) text.text_ += i > 0 ? "|---" : "---";
  text.text_ += "|";
  text.headBytes_ = text.text_.size();
  return text;
}

GridCopyText GridCopyText::sqlInserts(const TableRef& table, const std::vector<ColumnMeta>& columns,
                                      std::shared_ptr<const SQLDialect> dialect) {
  GridCopyText text(Kind::sqlInsert);
  // The head is written while dialect is still held here; it is moved into the text afterwards.
  text.text_ = ClipboardFormatter::sqlInsertHead(table, columns, *dialect);
  text.headBytes_ = text.text_.size();
  text.dialect_ = std::move(dialect);
  return text;
}

void GridCopyText::reserveFor(std::size_t rows) {
  // Without a row there is no average to work from, and the division below would be by zero.
  if (rowsAppended_ == 0) return;
  // A 20-byte head and 2000 rows in 60020 bytes give 30 + 1 per row; for 10000 rows that reserves
  // 387536 bytes.
  const std::size_t perRow = (text_.size() - headBytes_) / rowsAppended_ + 1;
  // Well over the estimate (later rows may be longer: their numbers have more digits), as
  // outgrowing the block copies it whole into one twice its size; pages never written to
  // are never made resident.
  text_.reserve(headBytes_ + perRow * rows + perRow * rows / 4 + 16);
}

void GridCopyText::append(const std::vector<int>& gridRows, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    switch (kind_) {
      // A row without a grid number gets -1, which lies outside any range that starts at row 0 or
      // later.
      case Kind::selection: appendSelectionLine(i < gridRows.size() ? gridRows[i] : -1, rows[i]); break;
      case Kind::csv: csv_->encodeInto(rows[i], text_); break;
      case Kind::json:
        // The separator goes before each row but the first, so the last row needs no trimming.
        if (rowsAppended_ > 0) text_ += ",\n";
        text_ += JSONValueEncoding::object(names_, rows[i]);
        break;
      case Kind::markdown: appendMarkdownLine(rows[i]); break;
      case Kind::sqlInsert:
        if (rowsAppended_ > 0) text_ += ",\n";
        ClipboardFormatter::appendSQLInsertValues(text_, rows[i], *dialect_);
        break;
    }
    ++rowsAppended_;
  }
}

void GridCopyText::appendSelectionLine(int gridRow, const Row& row) {
  if (rowsAppended_ > 0) text_.push_back('\n');
  // One range (a select-all, a block) is the rule; the scan stays short then.
  const bool single = ranges_.size() == 1;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // The tab is written even for a cell left empty, which keeps columns aligned: with only the
    // outer two of three selected, the line is "a", two tabs, "c".
    if (c > 0) text_.push_back('\t');
    const int column = columns_[c];
    const bool selected = single ? ranges_[0].contains(gridRow, column)
                                 : std::any_of(ranges_.begin(), ranges_.end(),
                                               [&](const GridCellRange& r) { return r.contains(gridRow, column); });
    if (!selected || column < 0 || static_cast<std::size_t>(column) >= row.size()) continue;
    const OrvelValue& value = row[column];
    // NULL as the grid shows it; a value the row does not have at all as nothing.
    if (!value.appendDisplayString(text_) && !value.isAbsent()) text_ += "NULL";
  }
}

void GridCopyText::appendMarkdownLine(const Row& row) {
  text_ += "\n| ";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) text_ += " | ";
    // One scratch string serves all cells, so its capacity is reused instead of allocated per
    // cell.
    scratch_.clear();
    // Any value without display text becomes NULL here; absent values are not set apart as in
    // appendSelectionLine.
    if (!row[i].appendDisplayString(scratch_)) scratch_ = "NULL";
    ClipboardFormatter::appendMarkdownCell(text_, scratch_);
  }
  text_ += " |";
}

std::string GridCopyText::finish() {
  if (kind_ == Kind::json) text_ += "\n]";
  if (kind_ == Kind::csv && !unicode::isValidUTF8(text_)) return {};
  if (kind_ == Kind::sqlInsert) {
    if (rowsAppended_ == 0) return {};
    text_.push_back(';');
  }
  // The buffer is moved out, so finish() is meant to be called once, after the last append().
  return std::move(text_);
}

}  // namespace orvel
