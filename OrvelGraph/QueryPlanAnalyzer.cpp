#include "OrvelGraph/QueryPlanAnalyzer.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <unicode/unistr.h>

#include "OrvelCore/EditorText.h"
#include "OrvelGraph/GraphText.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

bool isLineBreak(UChar32 c) {
  switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// Whole code points of the UTF-8 text; a CR LF pair is one line break either way.
std::string joinLines(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString joined, line;
  bool any = false;
  auto flush = [&] {
    if (line.isEmpty()) return;
    if (any) joined.append(u' ');
    joined.append(line);
    line.remove();
    any = true;
  };
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    UChar32 c = unicode.char32At(i);
    if (isLineBreak(c))
      flush();
    else
      line.append(c);
  }
  flush();
  std::string out;
  joined.toUTF8String(out);
  return out;
}

// The first `limit` characters (grapheme clusters, as the text is shown), or none when
// the text is not longer.
std::optional<std::string> cutAfter(const std::string& text, std::size_t limit) {
  auto characters = editortext::graphemes(unicode::toUTF16(text));
  if (characters.size() <= limit) return std::nullopt;
  std::u16string kept;
  for (std::size_t i = 0; i < limit; ++i) kept += characters[i];
  return unicode::toUTF8(kept);
}

}  // namespace

std::string QueryPlanAnalyzer::excerpt(std::string_view sql, std::size_t limit) {
  auto text = graphtext::trimSpacesAndTabs(joinLines(sql));
  if (auto cut = cutAfter(text, limit)) return *cut + "\u2026";
  return text;
}

std::vector<Insight> QueryPlanAnalyzer::analyze(const std::vector<AnalyzedQuery>& queries) {
  std::map<std::string, int> counts;
  std::map<std::string, std::string> examples;
  for (const auto& query : queries) {
    std::set<std::string> tables;
    for (const auto& scan : query.plan.fullScans()) tables.insert(scan.table);
    for (const auto& table : tables) {
      ++counts[table];
      examples.try_emplace(table, query.sql);
    }
  }
  std::vector<std::string> names;
  for (const auto& [table, count] : counts) names.push_back(table);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return graphtext::ordinalLess(a, b); });

  std::vector<Insight> insights;
  for (const auto& table : names) {
    int count = counts[table];
    std::string detail = std::to_string(count) + " recent " + (count == 1 ? "query" : "queries") + " read all of " +
                         table + " without using an index (per EXPLAIN). " +
                         "Add an index on the WHERE/JOIN columns, then re-run EXPLAIN to confirm the plan " +
                         "switches to an index scan. Example: " + excerpt(examples[table], exampleLength);
    insights.push_back({"query.full_scan." + table, Insight::Severity::warning, Insight::Category::query,
                        "Full table scan on " + table, std::move(detail), std::nullopt, table, std::nullopt});
  }
  return insights;
}

}  // namespace orvel
