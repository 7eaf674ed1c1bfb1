#include "OrvelCore/SQLServerBatches.h"

#include <algorithm>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

// Whether one of the lines of `gap` (text the lexer left between two statements) is a GO
// line: GO and an optional count, alone on it.
bool holdsBatchSeparator(std::string_view gap) {
  std::size_t from = 0;
  while (from <= gap.size()) {
    const std::size_t to = std::min(gap.find('\n', from), gap.size());
    std::string_view line = gap.substr(from, to - from);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.size() >= 2 && (line[0] == 'g' || line[0] == 'G') && (line[1] == 'o' || line[1] == 'O')) {
      std::string_view count = line.substr(2);
      while (!count.empty() && blank(count.front())) count.remove_prefix(1);
      if (count.find_first_not_of("0123456789") == std::string_view::npos) return true;
    }
    from = to + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> sqlServerBatches(std::string_view script) {
  const auto reading = sqlReading(script, SQLLexerRules::forEngine(DriverID::sqlserver));
  std::vector<std::string_view> batches;
  std::size_t begin = 0, end = 0;
  bool open = false;
  const auto close = [&] {
    if (open) batches.push_back(script.substr(begin, end - begin));
    open = false;
  };
  std::size_t previousEnd = 0;
  for (const auto& span : reading.spans) {
    // Between two statements the lexer leaves their ";" and the GO lines.
    if (holdsBatchSeparator(script.substr(previousEnd, span.begin - previousEnd))) close();
    previousEnd = span.end;
    if (!span.hasCode) continue;
    if (!open) begin = span.begin;
    open = true;
    end = span.end;
  }
  close();
  for (auto& batch : batches) {
    while (!batch.empty() && (batch.back() == ' ' || batch.back() == '\t' || batch.back() == '\r' || batch.back() == '\n'))
      batch.remove_suffix(1);
    while (!batch.empty() && (batch.front() == ' ' || batch.front() == '\t' || batch.front() == '\r' || batch.front() == '\n'))
      batch.remove_prefix(1);
  }
  return batches;
}

}  // namespace orvel
