/*
 * Turns a result's column list and rows into CSV, JSON or SQL INSERT text that the caller writes
 * out in the order returned. In each encoder begin() stores the column names, so it has to run
 * before the first row. CSV and NDJSON rows are complete once encoded, while the JSON array
 * remembers whether a row has gone out and the INSERT encoder gathers rows across calls. For those
 * two, end() supplies text the output needs: the closing bracket, or the rows still held. CSV
 * builds its lines as UTF-8 and converts them whole, so quoting never has to deal with another
 * encoding.
 */
#include "OrvelCore/RowEncoder.h"

#include <cctype>
#include <cstring>

#include "OrvelCore/JSONValueEncoding.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

std::vector<std::string> columnNames(const std::vector<ColumnMeta>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& column : columns) names.push_back(column.name);
  return names;
}

namespace {

// Splits each UTF-16 unit by shifting, so the result does not depend on the host's byte order.
// U+00E9 gives 00 E9 when bigEndian is set and E9 00 otherwise. No byte order mark is added here.
std::string utf16Bytes(std::string_view utf8, bool bigEndian) {
  std::string out;
  const std::u16string units = unicode::toUTF16(utf8);
  out.reserve(units.size() * 2);
  for (char16_t unit : units) {
    const auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    if (bigEndian) {
      out.push_back(high);
      out.push_back(low);
    } else {
      out.push_back(low);
      out.push_back(high);
    }
  }
  return out;
}

}  // namespace

// ---- CSV ------------------------------------------------------------------------------

namespace {

// Kinds whose text is made of letters, digits and "+-.:" alone (numbers, truth values,
// dates, instants, UUIDs), never empty: no quotes unless the delimiter is among those.
bool writesPlainText(OrvelValue::Kind kind) {
  switch (kind) {
    case OrvelValue::Kind::bool_:
    case OrvelValue::Kind::int_:
    case OrvelValue::Kind::double_:
    case OrvelValue::Kind::date:
    case OrvelValue::Kind::timestamp:
    case OrvelValue::Kind::uuid:
      return true;
    // A kind left to this branch merely costs a scan of its text. A kind listed above skips the
    // scan whenever plainNeedsNoQuotes_ holds, so its text must never need quotes.
    default:
      return false;
  }
}

}  // namespace

CSVRowEncoder::CSVRowEncoder(std::string delimiter, bool includeHeader, TextEncoding encoding,
                             std::vector<std::string> columnNames, std::string nullText)
    : delimiter_(std::move(delimiter)),
      nullText_(std::move(nullText)),
      includeHeader_(includeHeader),
      encoding_(encoding),
      columnNames_(std::move(columnNames)) {
  special_['"'] = special_['\n'] = special_['\r'] = true;
  // A longer delimiter cannot be marked in a table of single bytes; quoteTail() searches for it
  // separately.
  if (delimiter_.size() == 1) special_[static_cast<unsigned char>(delimiter_[0])] = true;
  // A delimiter of several bytes leaves this at 0, which keeps plainNeedsNoQuotes_ false, so even
  // numbers and dates are scanned. With "," the shortcut applies; with "-" it does not, since a
  // date or a negative number may contain it.
  const auto one = delimiter_.size() == 1 ? static_cast<unsigned char>(delimiter_[0]) : 0;
  plainNeedsNoQuotes_ = delimiter_.empty() || (one != 0 && !std::isalnum(one) && std::strchr("+-.:", one) == nullptr);
}

std::string CSVRowEncoder::field(const std::string& text) const {
  // The empty check on the delimiter matters because searching for an empty string succeeds at
  // position 0 and would quote every field. This test and the one in quoteTail() must agree, as
  // header names are quoted here and row values there.
  const bool quoted = text.empty() || (!delimiter_.empty() && text.find(delimiter_) != std::string::npos) ||
                      text.find_first_of("\"\n\r") != std::string::npos;
  if (!quoted) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string CSVRowEncoder::bytesOf(const std::string& line) const {
  // Text that is not valid UTF-8 has no lossless form in any other encoding.
  if (!unicode::isValidUTF8(line)) return line;
  switch (encoding_) {
    case TextEncoding::utf8:
      return line;
    case TextEncoding::utf16:
    case TextEncoding::utf16LittleEndian:
      return utf16Bytes(line, false);
    case TextEncoding::utf16BigEndian:
      return utf16Bytes(line, true);
    case TextEncoding::ascii:
      return line;  // ASCII is UTF-8's subset; a line outside it goes out as UTF-8
  }
  return line;
}

std::optional<std::string> CSVRowEncoder::begin(const std::vector<ColumnMeta>& columns) {
  // Replaces any names given to the constructor.
  columnNames_ = columnNames(columns);
  std::string buffer;
  // Only the plain utf16 choice gets a byte order mark, and it gets one even when no header
  // follows. The mark is little-endian, matching what bytesOf() writes for that choice.
  if (encoding_ == TextEncoding::utf16) buffer += "\xFF\xFE";
  if (includeHeader_ && !columnNames_.empty()) {
    std::string line;
    for (std::size_t i = 0; i < columnNames_.size(); ++i) {
      if (i > 0) line += delimiter_;
      line += field(columnNames_[i]);
    }
    buffer += bytesOf(line + "\n");
  }
  if (buffer.empty()) return std::nullopt;
  return buffer;
}

std::string CSVRowEncoder::encode(const Row& row) {
  std::string out;
  encodeInto(row, out);
  return out;
}

void CSVRowEncoder::quoteTail(std::string& out, std::size_t from) const {
  // One pass over the field: a table marks the bytes that force quotes (a one-byte
  // delimiter among them), and the doubled quotes are made in place from the end, so a
  // quoted field costs no allocation of its own.
  const std::size_t length = out.size() - from;
  // An empty text is written as "" so that it differs from a null when the null text is empty.
  bool quoted = length == 0;
  std::size_t quotes = 0;
  const auto* text = reinterpret_cast<const unsigned char*>(out.data() + from);
  for (std::size_t i = 0; i < length; ++i) {
    if (!special_[text[i]]) continue;
    quoted = true;
    if (text[i] == '"') ++quotes;
  }
  if (!quoted && delimiter_.size() > 1)
    quoted = std::string_view(out.data() + from, length).find(delimiter_) != std::string_view::npos;
  if (!quoted) return;
  // Room for one extra byte per inner quote plus the two outer ones. The resize may move the
  // storage, so the field's address is taken again afterwards.
  out.resize(out.size() + quotes + 2);
  char* field = out.data() + from;
  std::size_t write = length + quotes + 1;  // the closing quote
  field[write] = '"';
  // Copying from the end keeps the write position ahead of the read position, so no unread byte is
  // overwritten. For a"b, length is 3 and quotes is 1: the closing quote lands at 5, b at 4, the
  // doubled quote at 3 and 2, a at 1, and the opening quote at 0.
  for (std::size_t read = length; read > 0;) {
    const char c = field[--read];
    field[--write] = c;
    if (c == '"') field[--write] = '"';
  }
  field[0] = '"';
}

void CSVRowEncoder::encodeInto(const Row& row, std::string& out) {
  // UTF-8 and ASCII lines go straight into `out`; others are converted line by line.
  const bool direct = encoding_ == TextEncoding::utf8 || encoding_ == TextEncoding::ascii;
  std::string& line = direct ? out : line_;
  // Only the scratch line is cleared; when writing directly, `out` may already hold earlier rows.
  if (!direct) line.clear();
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += delimiter_;
    // Kept as an offset, not a pointer, because appending the value may reallocate the line.
    const std::size_t from = line.size();
    if (row[i].appendExportText(line)) {
      if (!plainNeedsNoQuotes_ || !writesPlainText(row[i].kind())) quoteTail(line, from);
    } else {
      // The null text goes out as given, without passing through quoteTail().
      line += nullText_;
    }
  }
  line.push_back('\n');
  if (!direct) out += bytesOf(line);
}

// ---- JSON -----------------------------------------------------------------------------

std::optional<std::string> JSONArrayRowEncoder::begin(const std::vector<ColumnMeta>& columns) {
  columnNames_ = columnNames(columns);
  return std::string("[");
}

std::string JSONArrayRowEncoder::encode(const Row& row) {
  // The separator precedes each row because the encoder cannot know which row is last. Two rows
  // give "[", "\n{...}", ",\n{...}", "\n]"; no rows give "[]". begin() does not reset first_, so
  // each array needs its own encoder.
  std::string out = first_ ? "\n" : ",\n";
  first_ = false;
  return out + JSONValueEncoding::object(columnNames_, row);
}

std::optional<std::string> JSONArrayRowEncoder::end() { return std::string(first_ ? "]" : "\n]"); }

std::optional<std::string> NDJSONRowEncoder::begin(const std::vector<ColumnMeta>& columns) {
  columnNames_ = columnNames(columns);
  return std::nullopt;
}

std::string NDJSONRowEncoder::encode(const Row& row) { return JSONValueEncoding::object(columnNames_, row) + "\n"; }

// ---- SQL inserts ----------------------------------------------------------------------

SQLInsertRowEncoder::SQLInsertRowEncoder(TableRef table, std::shared_ptr<const SQLDialect> dialect,
                                         long long batchSize, std::optional<std::string> ddlHeader,
                                         std::optional<std::string> ddlFooter, long long maxStatementBytes)
    : table_(std::move(table)),
      dialect_(std::move(dialect)),
      batchSize_(batchSize >= 1 && !(dialect_ && dialect_->insertTakesOneRow()) ? static_cast<std::size_t>(batchSize) : 1),
      ddlHeader_(std::move(ddlHeader)),
      ddlFooter_(std::move(ddlFooter)),
      maxStatementBytes_(maxStatementBytes > 0 ? static_cast<std::size_t>(maxStatementBytes) : 0) {}

std::optional<std::string> SQLInsertRowEncoder::begin(const std::vector<ColumnMeta>& columns) {
  columnNames_ = columnNames(columns);
  // The head is built once and repeated for each statement; encode() also counts its size against
  // the byte limit. It is not returned here, so a result without rows produces no INSERT.
  head_ = "INSERT INTO " + dialect_->qualifiedName(table_) + " (";
  for (std::size_t i = 0; i < columnNames_.size(); ++i) {
    if (i > 0) head_ += ", ";
    head_ += dialect_->quoteIdentifier(columnNames_[i]);
  }
  head_ += ") VALUES\n  ";
  if (ddlHeader_ && !ddlHeader_->empty()) return *ddlHeader_ + "\n\n";
  return std::nullopt;
}

std::string SQLInsertRowEncoder::encode(const Row& row) {
  row_.clear();
  row_.push_back('(');
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) row_ += ", ";
    row_ += dialect_->literal(row[i]);
  }
  row_.push_back(')');
  // The 2 is the closing ";\n". With a limit of 100, a head of 40 and a row of 60 make 102, so the
  // row cannot fit even in a statement of its own.
  if (maxStatementBytes_ > 0 && head_.size() + row_.size() + 2 > maxStatementBytes_) return encodeInPieces(row);
  std::string out;
  // The statement as it would end with this row: its head, the rows, ",\n  " between, ";\n".
  if (rows_ > 0 && maxStatementBytes_ > 0 &&
      head_.size() + statement_.size() + 4 + row_.size() + 2 > maxStatementBytes_)
    out = flush();
  // Any flush for size has already happened, so this row joins the current statement or starts a
  // new one. With a limit of 100, a head of 40, 30 bytes gathered and a row of 25 come to 40 + 30
  // + 4 + 25 + 2 = 101: the gathered rows go out first and this row opens the next statement at 67
  // bytes.
  if (rows_ > 0) statement_ += ",\n  ";
  statement_ += row_;
  ++rows_;
  // Until the batch is full the result is usually empty, which means the row is held, not lost.
  if (rows_ >= batchSize_) out += flush();
  return out;
}

// A row longer than a statement may be: its long values are built in session variables
// first, where the engine keeps them, and the row's INSERT, alone, reads them; else it
// goes alone as it is.
std::string SQLInsertRowEncoder::encodeInPieces(const Row& row) {
  // Rows gathered earlier must go out first to keep the row order.
  std::string out = flush();
  std::string before, after;
  std::string values = "(";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) values += ", ";
    std::string literal = dialect_->literal(row[i]);
    // Only literals above an eighth of the limit are moved out, for example over 1000 bytes when
    // the limit is 8000. If the dialect offers no pieces, the literal stays inline.
    if (literal.size() > maxStatementBytes_ / 8) {
      // The column index keeps the variable names distinct within the row.
      if (auto pieces = dialect_->valueInPieces(row[i], "dizuvad_value_" + std::to_string(i), maxStatementBytes_)) {
        for (const auto& statement : pieces->statements) before += statement + ";\n";
        after += pieces->release + ";\n";
        literal = pieces->expression;
      }
    }
    values += literal;
  }
  values.push_back(')');
  // The order is fixed: the variables are filled before the INSERT reads them and released only
  // after it.
  return out + before + head_ + values + ";\n" + after;
}

std::optional<std::string> SQLInsertRowEncoder::end() {
  // The last, partly filled batch leaves here, ahead of the footer; without end() those rows would
  // be missing from the output.
  std::string out = flush();
  if (ddlFooter_ && !ddlFooter_->empty()) out += "\n" + *ddlFooter_ + "\n";
  if (out.empty()) return std::nullopt;
  return out;
}

std::string SQLInsertRowEncoder::flush() {
  if (rows_ == 0) return {};
  std::string out;
  out.reserve(head_.size() + statement_.size() + 2);
  out += head_;
  out += statement_;
  out += ";\n";
  statement_.clear();  // keeps its storage for the next batch
  // Resetting the count makes the next row start without a separator. head_ is left intact for the
  // next statement.
  rows_ = 0;
  return out;
}

}  // namespace orvel
