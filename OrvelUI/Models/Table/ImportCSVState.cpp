/*
 * Decodes the head of a CSV file once, then derives the preview and the column mapping from that
 * text. The state is layered: the head's text gives the records, and the records with the header
 * flag and the table's columns give the targets. A change redoes its own layer and those after it,
 * so a new delimiter parses again while a new header flag or column list only maps again. Each
 * such pass rebuilds the targets from scratch, which drops choices made by hand through map().
 */
#include "OrvelUI/Models/Table/ImportCSVState.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "OrvelCore/EditingText.h"

namespace orvel {

namespace {
// Thrown inside the parser's callback once the preview has its records.
struct PreviewFull {};
}  // namespace

char32_t ImportCSVState::character(DelimiterOption option) {
  switch (option) {
    case DelimiterOption::comma: return U',';
    case DelimiterOption::semicolon: return U';';
    case DelimiterOption::tab: return U'\t';
  }
  return U',';
}

std::optional<ImportCSVState::OpenError> ImportCSVState::openFile(const std::filesystem::path& path) {
  // The size and time first, so a change while the head is read shows at the import.
  std::error_code error;
  CSVImporter::FileCheck check;
  check.size = std::filesystem::file_size(path, error);
  if (!error) check.modified = std::filesystem::last_write_time(path, error);
  std::ifstream in(path, std::ios::binary);
  // No member has been assigned yet, so returning here or after a bad read keeps the earlier file
  // and preview.
  if (error || !in) return OpenError{true, error ? error.message() : "Cannot read the file"};
  check.head.resize(kPreviewBytes);
  in.read(check.head.data(), static_cast<std::streamsize>(check.head.size()));
  if (in.bad()) return OpenError{true, "Cannot read the file"};
  check.head.resize(static_cast<std::size_t>(in.gcount()));
  // A file of exactly kPreviewBytes fills the buffer without reaching the end, so only this look
  // ahead tells it from a longer one.
  const bool whole = in.peek() == std::char_traits<char>::eof();

  std::string text;
  std::optional<std::string> failure;
  try {
    CSVParser::Decoder decoder;
    decoder.feed(check.head, text);
    if (whole) decoder.finish(text);  // else the head may end inside a character
  } catch (const std::invalid_argument& e) {
    failure = e.what();
  }
  if (failure) {
    file_.reset();
    check_.reset();
    head_.clear();
    headIsWholeFile_ = true;
  } else {
    file_ = path;
    check_ = std::move(check);
    head_ = std::move(text);
    headIsWholeFile_ = whole;
  }
  // Runs after a text error too: the emptied head clears the previous file's records and targets.
  reparse();
  if (failure) return OpenError{false, *failure};
  return std::nullopt;
}

void ImportCSVState::setDelimiter(DelimiterOption option) {
  delimiter_ = option;
  reparse();
}

void ImportCSVState::setHasHeader(bool hasHeader) {
  hasHeader_ = hasHeader;
  remap();
}

void ImportCSVState::setTableColumns(std::vector<std::string> columns) {
  tableColumns_ = std::move(columns);
  remap();
}

void ImportCSVState::reparse() {
  records_.clear();
  problem_.reset();
  moreThanRead_ = !headIsWholeFile_;
  // A header and the previewed records, and one more to know that more follow.
  const std::size_t wanted = kPreviewRecords + 2;
  CSVParser::Reader reader(character(delimiter_), [&](CSVParser::Record&& record) {
    // Holds 101 records at most; the 102nd stops the parser. Without a header, the 101st is itself
    // the sign that more follow.
    if (records_.size() + 1 == wanted) throw PreviewFull{};
    records_.push_back(std::move(record));
  });
  try {
    reader.feed(head_);
    // A head cut short may end inside a record, which stays unread.
    if (headIsWholeFile_) reader.finish();
  } catch (const PreviewFull&) {
    moreThanRead_ = true;
  } catch (const std::invalid_argument& e) {
    // Records parsed before the problem stay in the preview, but canImport() refuses while it is
    // set.
    problem_ = e.what();
  }
  remap();
}

std::vector<std::string> ImportCSVState::csvColumns() const {
  std::size_t width = 0;
  for (const auto& r : records_) width = std::max(width, r.fields.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < width; ++i) {
    // The width is that of the longest record, so a header "a," above a record of three fields
    // gives "a", "Column 2", "Column 3".
    if (hasHeader_ && !records_.empty() && i < records_.front().fields.size() && !records_.front().fields[i].empty())
      names.push_back(records_.front().fields[i]);
    else
      names.push_back("Column " + std::to_string(i + 1));
  }
  return names;
}

void ImportCSVState::remap() {
  auto names = csvColumns();
  targets_.assign(names.size(), std::string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto byName = std::find_if(tableColumns_.begin(), tableColumns_.end(),
                               [&](const std::string& c) { return editing::equalIgnoringCase(c, names[i]); });
    // Position counts only without a header; under a header, an unmatched name stays empty and is
    // skipped.
    if (byName != tableColumns_.end())
      targets_[i] = *byName;
    else if (!hasHeader_ && i < tableColumns_.size())
      targets_[i] = tableColumns_[i];
  }
}

void ImportCSVState::map(std::size_t csvIndex, const std::string& tableColumn) {
  if (csvIndex < targets_.size()) targets_[csvIndex] = tableColumn;
}

std::vector<CSVImporter::ColumnMapping> ImportCSVState::mapping() const {
  std::vector<CSVImporter::ColumnMapping> out;
  // Keeps the CSV position: targets "id", "", "name" give 0 to id and 2 to name.
  for (std::size_t i = 0; i < targets_.size(); ++i)
    if (!targets_[i].empty()) out.push_back({static_cast<std::int64_t>(i), targets_[i]});
  return out;
}

std::vector<CSVParser::Record> ImportCSVState::previewRecords() const {
  // With no records the start stays 0, which keeps the iterators below in range.
  const std::size_t first = hasHeader_ ? std::min<std::size_t>(1, records_.size()) : 0;
  const std::size_t last = std::min(records_.size(), first + kPreviewRecords);
  return std::vector<CSVParser::Record>(records_.begin() + static_cast<std::ptrdiff_t>(first),
                                        records_.begin() + static_cast<std::ptrdiff_t>(last));
}

bool ImportCSVState::previewIsWhole() const {
  return !moreThanRead_ && records_.size() <= kPreviewRecords + (hasHeader_ ? 1 : 0);
}

bool ImportCSVState::canImport() const {
  // A first record longer than the head leaves no preview rows, yet the file does hold data.
  const bool hasData = !previewRecords().empty() || !previewIsWhole();
  return file_.has_value() && !problem_ && table.has_value() && !mapping().empty() && hasData && !isRunning && batchSize > 0;
}

}  // namespace orvel
