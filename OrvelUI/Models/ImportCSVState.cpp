/*
 * Decodes a CSV file's bytes, splits them into records and pairs its columns with a table's. Each
 * setter stores its value and reruns the chain from the first step it affects: reparse() rebuilds
 * records_ from text_, then remap() rebuilds targets_. The mapping, the data records and the
 * import check are computed from that state on each call.
 */
#include "OrvelUI/Models/ImportCSVState.h"

#include <algorithm>
#include <stdexcept>

#include "OrvelCore/EditingText.h"

namespace orvel {

char32_t ImportCSVState::character(DelimiterOption option) {
  switch (option) {
    case DelimiterOption::comma: return U',';
    case DelimiterOption::semicolon: return U';';
    case DelimiterOption::tab: return U'\t';
  }
  return U',';
}

std::optional<std::string> ImportCSVState::setFileBytes(std::string_view bytes) {
  try {
    text_ = CSVParser::decodeFileText(bytes);
  } catch (const std::invalid_argument& e) {
    // Drops the previous file's text too, so its records cannot be imported after a failed read.
    text_.clear();
    reparse();
    return e.what();
  }
  reparse();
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
  records_ = CSVParser::parse(text_, character(delimiter_));
  remap();
}

std::vector<std::string> ImportCSVState::csvColumns() const {
  std::size_t width = 0;
  // The widest record sets the count: a header "id,name" above a row of three fields gives "id",
  // "name", "Column 3".
  for (const auto& r : records_) width = std::max(width, r.fields.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < width; ++i) {
    if (hasHeader_ && !records_.empty() && i < records_.front().fields.size() && !records_.front().fields[i].empty())
      names.push_back(records_.front().fields[i]);
    else
      names.push_back("Column " + std::to_string(i + 1));
  }
  return names;
}

void ImportCSVState::remap() {
  auto names = csvColumns();
  // Choices made through map() are lost here, so they must follow the setters.
  targets_.assign(names.size(), std::string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto byName = std::find_if(tableColumns_.begin(), tableColumns_.end(),
                               [&](const std::string& c) { return editing::equalIgnoringCase(c, names[i]); });
    // Position counts only without a header; with one, an unmatched name stays unmapped.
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
  // Indexes stay those of the file: targets "id", "", "name" give 0 and 2.
  for (std::size_t i = 0; i < targets_.size(); ++i)
    if (!targets_[i].empty()) out.push_back({static_cast<std::int64_t>(i), targets_[i]});
  return out;
}

std::vector<CSVParser::Record> ImportCSVState::dataRecords() const {
  if (!hasHeader_ || records_.empty()) return records_;
  return std::vector<CSVParser::Record>(records_.begin() + 1, records_.end());
}

bool ImportCSVState::canImport() const {
  return table.has_value() && !mapping().empty() && !dataRecords().empty() && !isRunning && batchSize > 0;
}

}  // namespace orvel
