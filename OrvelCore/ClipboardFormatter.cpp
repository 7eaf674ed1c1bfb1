/*
 * Builds clipboard text in memory, one format per function, from the column metadata and the
 * selected rows. CSV is left to the row encoder and JSON objects to the JSON encoder, while SQL
 * and Markdown are put together here from smaller pieces. Separators go before every item but the
 * first, so no format ends with a dangling comma.
 */
#include "OrvelCore/ClipboardFormatter.h"

#include "OrvelCore/JSONValueEncoding.h"
#include "OrvelCore/RowEncoder.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// Adds the outer bars and escapes each cell: the cells a|b and c become | a\|b | c |.
std::string markdownLine(const std::vector<std::string>& cells) {
  std::string line = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += " | ";
    ClipboardFormatter::appendMarkdownCell(line, cells[i]);
  }
  return line + " |";
}

}  // namespace

std::string ClipboardFormatter::csv(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows) {
  CSVRowEncoder encoder(",", true, TextEncoding::utf8);
  // begin() may return no text, in which case the rows start the buffer.
  std::string buffer = encoder.begin(columns).value_or("");
  for (const auto& row : rows) buffer += encoder.encode(row);
  // One invalid byte sequence anywhere empties the whole result, so a caller must expect empty
  // text even when there are rows.
  return unicode::isValidUTF8(buffer) ? buffer : std::string();
}

std::string ClipboardFormatter::json(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows) {
  const auto names = columnNames(columns);
  std::string out = "[\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ",\n";
    out += JSONValueEncoding::object(names, rows[i]);
  }
  return out + "\n]";
}

std::string ClipboardFormatter::sqlInserts(const TableRef& table, const std::vector<ColumnMeta>& columns,
                                           const std::vector<Row>& rows, const SQLDialect& dialect) {
  // VALUES with nothing after it is not valid SQL, hence no statement at all.
  if (rows.empty()) return {};
  std::string out = sqlInsertHead(table, columns, dialect);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ",\n";
    appendSQLInsertValues(out, rows[r], dialect);
  }
  return out + ";";
}

std::string ClipboardFormatter::sqlInsertHead(const TableRef& table, const std::vector<ColumnMeta>& columns,
                                              const SQLDialect& dialect) {
  std::string names;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) names += ", ";
    names += dialect.quoteIdentifier(columns[i].name);
  }
  return "INSERT INTO " + dialect.qualifiedName(table) + " (" + names + ") VALUES\n";
}

void ClipboardFormatter::appendSQLInsertValues(std::string& out, const Row& row, const SQLDialect& dialect) {
  out.push_back('(');
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out += ", ";
    out += dialect.literal(row[i]);
  }
  out.push_back(')');
}

std::string ClipboardFormatter::markdown(const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows) {
  std::string out = markdownLine(columnNames(columns));
  out += "\n|";
  // Three columns give |---|---|---|, the line that makes Markdown read the first line as the
  // table's header.
  for (std::size_t i = 0; i < columns.size(); ++i) out += i > 0 ? "|---" : "---";
  out += "|";
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    // A null becomes the word NULL, so it looks the same as a text cell holding that word.
    for (const auto& value : row) cells.push_back(value.displayString().value_or("NULL"));
    out += "\n" + markdownLine(cells);
  }
  return out;
}

void ClipboardFormatter::appendMarkdownCell(std::string& out, const std::string& text) {
  // Going byte by byte is enough for UTF-8: neither of the two characters replaced can occur
  // inside a multi-byte character.
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else if (c == '\n')
      out.push_back(' ');
    else
      out.push_back(c);
  }
}

}  // namespace orvel
