#pragma once
// Encoders that turn a column list and then each result row into bytes. A caller calls
// begin() once, encode() per row in order and end() once, and writes every returned byte
// sequence in that order. Every line ends with LF alone. No I/O, no failure.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/ExportFormat.h"
#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

class RowEncoder {
 public:
  virtual ~RowEncoder() = default;
  // None: nothing to write.
  virtual std::optional<std::string> begin(const std::vector<ColumnMeta>& columns) = 0;
  virtual std::string encode(const Row& row) = 0;
  // Appends what encode() returns to `out`; encoders that can spare the copy do.
  virtual void encodeInto(const Row& row, std::string& out) { out += encode(row); }
  virtual std::optional<std::string> end() = 0;
};

class CSVRowEncoder final : public RowEncoder {
 public:
  CSVRowEncoder(std::string delimiter, bool includeHeader, TextEncoding encoding,
                std::vector<std::string> columnNames = {}, std::string nullText = {});
  std::optional<std::string> begin(const std::vector<ColumnMeta>& columns) override;
  std::string encode(const Row& row) override;
  void encodeInto(const Row& row, std::string& out) override;
  std::optional<std::string> end() override { return std::nullopt; }

  // Quoted when the text holds the delimiter, a double quote, LF or CR, or is empty.
  std::string field(const std::string& text) const;

 private:
  std::string bytesOf(const std::string& line) const;
  // Quotes the text at `from` to the end of `out` in place when field() would.
  void quoteTail(std::string& out, std::size_t from) const;

  std::string line_;  // scratch for encodings other than UTF-8
  // The bytes whose presence quotes a field: double quote, LF, CR and a one-byte delimiter.
  std::array<bool, 256> special_{};
  // Whether the delimiter can stand in no number, date, instant or UUID text.
  bool plainNeedsNoQuotes_ = false;

  std::string delimiter_;
  std::string nullText_;
  bool includeHeader_;
  TextEncoding encoding_;
  std::vector<std::string> columnNames_;
};

class JSONArrayRowEncoder final : public RowEncoder {
 public:
  std::optional<std::string> begin(const std::vector<ColumnMeta>& columns) override;
  std::string encode(const Row& row) override;
  std::optional<std::string> end() override;

 private:
  std::vector<std::string> columnNames_;
  bool first_ = true;
};

class NDJSONRowEncoder final : public RowEncoder {
 public:
  std::optional<std::string> begin(const std::vector<ColumnMeta>& columns) override;
  std::string encode(const Row& row) override;
  std::optional<std::string> end() override { return std::nullopt; }

 private:
  std::vector<std::string> columnNames_;
};

// Rows go out as multi-row INSERT statements of at most `batchSize` rows and, when
// `maxStatementBytes` is above 0, of at most that many bytes (a row longer than that goes
// alone): a server refuses a statement above its packet limit. Only the text of the
// statement being gathered is held.
class SQLInsertRowEncoder final : public RowEncoder {
 public:
  SQLInsertRowEncoder(TableRef table, std::shared_ptr<const SQLDialect> dialect, long long batchSize,
                      std::optional<std::string> ddlHeader, std::optional<std::string> ddlFooter = std::nullopt,
                      long long maxStatementBytes = 0);
  std::optional<std::string> begin(const std::vector<ColumnMeta>& columns) override;
  std::string encode(const Row& row) override;
  std::optional<std::string> end() override;
  std::string flush();

 private:
  std::string encodeInPieces(const Row& row);

  TableRef table_;
  std::shared_ptr<const SQLDialect> dialect_;
  std::size_t batchSize_;
  std::optional<std::string> ddlHeader_;
  std::optional<std::string> ddlFooter_;
  std::size_t maxStatementBytes_;
  std::vector<std::string> columnNames_;
  std::string head_;       // "INSERT INTO t (a, b) VALUES\n  "
  std::string statement_;  // the rows gathered, after the head
  std::string row_;        // scratch for one row's text
  std::size_t rows_ = 0;   // in statement_
};

std::vector<std::string> columnNames(const std::vector<ColumnMeta>& columns);

}  // namespace orvel
