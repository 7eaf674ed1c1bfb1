#pragma once
// Rows selected in a result grid as clipboard text: CSV, a JSON array, one multi-row SQL
// INSERT, or a Markdown table. Only the column names are used; every value of a row is
// written whatever the number of columns. Lines end with LF alone.
#include <string>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class ClipboardFormatter {
 public:
  ClipboardFormatter() = delete;

  static std::string csv(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows);
  static std::string json(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows);
  // Empty text for no rows.
  static std::string sqlInserts(const TableRef& table, const std::vector<ColumnMeta>& columns,
                                const std::vector<Row>& rows, const SQLDialect& dialect);
  static std::string markdown(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows);
  // The parts of sqlInserts, for a text built row by row: the statement's head up to its
  // first row, and one row's parenthesised values appended to `out` (the rows joined by
  // ",\n", the statement closed by ";").
  static std::string sqlInsertHead(const TableRef& table, const std::vector<ColumnMeta>& columns,
                                   const SQLDialect& dialect);
  static void appendSQLInsertValues(std::string& out, const Row& row, const SQLDialect& dialect);
  // A Markdown table's cell appended to `out`: "|" escaped, a line break as a space.
  static void appendMarkdownCell(std::string& out, const std::string& text);
};

}  // namespace orvel
