#pragma once
// The CSV import sheet's state (main actor): the file's text read as records with the
// chosen delimiter, whether the first record is a header, the target table and which
// CSV column goes to which table column.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/CSVParser.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

class ImportCSVState {
 public:
  enum class DelimiterOption { comma, semicolon, tab };
  static char32_t character(DelimiterOption option);

  // The file's bytes (a byte-order mark dropped, UTF-16 converted); the error text when
  // they are not text.
  std::optional<std::string> setFileBytes(std::string_view bytes);
  void setDelimiter(DelimiterOption option);
  void setHasHeader(bool hasHeader);
  // The table's columns: each CSV column goes to the table column of its header's name
  // (ignoring case), else to the column at its position, else nowhere.
  void setTableColumns(std::vector<std::string> columns);
  // `tableColumn` empty: the CSV column is not imported.
  void map(std::size_t csvIndex, const std::string& tableColumn);

  DelimiterOption delimiter() const { return delimiter_; }
  bool hasHeader() const { return hasHeader_; }
  const std::vector<std::string>& tableColumns() const { return tableColumns_; }
  // The CSV columns' names: the header's fields, or "Column 1", "Column 2", ...
  std::vector<std::string> csvColumns() const;
  // Per CSV column, the table column it goes to (empty: skipped).
  const std::vector<std::string>& targets() const { return targets_; }
  std::vector<CSVImporter::ColumnMapping> mapping() const;
  // The records to insert (the header excluded), each with its line in the file.
  std::vector<CSVParser::Record> dataRecords() const;
  bool canImport() const;

  std::optional<SchemaObject> table;
  long long batchSize = 100;
  std::optional<std::string> result;
  bool isRunning = false;

 private:
  void reparse();
  void remap();

  std::string text_;
  DelimiterOption delimiter_ = DelimiterOption::comma;
  bool hasHeader_ = true;
  std::vector<CSVParser::Record> records_;
  std::vector<std::string> tableColumns_;
  std::vector<std::string> targets_;
};

template <>
struct RawEnumCases<ImportCSVState::DelimiterOption> {
  using D = ImportCSVState::DelimiterOption;
  static constexpr std::array<std::pair<D, std::string_view>, 3> table{
      {{D::comma, "comma"}, {D::semicolon, "semicolon"}, {D::tab, "tab"}}};
};

}  // namespace orvel
