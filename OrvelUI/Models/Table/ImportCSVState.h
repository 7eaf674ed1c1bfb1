#pragma once
// The CSV import sheet's state (main actor): the chosen file, a preview of its first
// records read from the head of the file only, the chosen delimiter, whether the first
// record is a header, the target table and which CSV column goes to which table column.
// The import itself reads the file again, as a stream (CSVImporter::importFile).
#include <array>
#include <filesystem>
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

  // The preview holds at most this many records after the header, read from at most
  // this many bytes at the head of the file.
  static constexpr std::size_t kPreviewRecords = 100;
  static constexpr std::size_t kPreviewBytes = 256 * 1024;

  struct OpenError {
    bool unreadable = false;  // the file could not be read at all (the state is unchanged)
    std::string message;
  };
  // Reads the head of the file at `path` for the preview (a byte-order mark dropped,
  // UTF-16 converted). Fails when the file cannot be read or its bytes are not text;
  // a text error leaves no file chosen.
  std::optional<OpenError> openFile(const std::filesystem::path& path);
  void setDelimiter(DelimiterOption option);
  void setHasHeader(bool hasHeader);
  // The table's columns: each CSV column goes to the table column of its header's name
  // (ignoring case), else to the column at its position, else nowhere.
  void setTableColumns(std::vector<std::string> columns);
  // `tableColumn` empty: the CSV column is not imported.
  void map(std::size_t csvIndex, const std::string& tableColumn);

  const std::optional<std::filesystem::path>& file() const { return file_; }
  // The file as it was when opened; the import refuses a file that differs from it.
  const std::optional<CSVImporter::FileCheck>& fileCheck() const { return check_; }
  DelimiterOption delimiter() const { return delimiter_; }
  bool hasHeader() const { return hasHeader_; }
  const std::vector<std::string>& tableColumns() const { return tableColumns_; }
  // The CSV columns' names: the header's fields, or "Column 1", "Column 2", ...
  std::vector<std::string> csvColumns() const;
  // Per CSV column, the table column it goes to (empty: skipped).
  const std::vector<std::string>& targets() const { return targets_; }
  std::vector<CSVImporter::ColumnMapping> mapping() const;
  // The first records to insert (the header excluded), each with its line in the file.
  std::vector<CSVParser::Record> previewRecords() const;
  // Whether the preview holds every record of the file.
  bool previewIsWhole() const;
  // What is wrong with the previewed text (a quoted field never closed), if anything.
  const std::optional<std::string>& previewProblem() const { return problem_; }
  bool canImport() const;

  std::optional<SchemaObject> table;
  long long batchSize = 100;
  std::optional<std::string> result;
  bool isRunning = false;

 private:
  void reparse();
  void remap();

  std::optional<std::filesystem::path> file_;
  std::optional<CSVImporter::FileCheck> check_;
  std::string head_;  // the head's text, to read again when the delimiter changes
  bool headIsWholeFile_ = true;
  DelimiterOption delimiter_ = DelimiterOption::comma;
  bool hasHeader_ = true;
  std::vector<CSVParser::Record> records_;  // the header (if any) and the previewed records
  bool moreThanRead_ = false;               // the file holds records after records_
  std::optional<std::string> problem_;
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
