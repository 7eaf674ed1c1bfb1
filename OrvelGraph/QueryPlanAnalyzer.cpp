/*
 * Counts, per table, the queries whose plans scan it in full, and turns each count into a warning
 * with an example. A query passes two gates first: its text must hold a clause that an index can
 * serve, and, when a graph is given, its filtered columns must not all lead an index of the table
 * already. The first gate reads lexer tokens, while filteredColumns scans the lower-cased text by
 * hand. Column names are compared in lower case on both sides.
 */
#include "OrvelGraph/QueryPlanAnalyzer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include <unicode/unistr.h>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLLexer.h"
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
  // Empty lines add no space, so "a", CR LF, CR LF, "b" becomes "a b": the first CR flushes "a",
  // the next three breaks find the line empty, and the final flush adds the space and "b".
  auto flush = [&] {
    if (line.isEmpty()) return;
    if (any) joined.append(u' ');
    joined.append(line);
    line.remove();
    any = true;
  };
  // Stepping by code point keeps a surrogate pair together.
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
  // Counting grapheme clusters keeps a letter and its combining marks, or a joined emoji, from
  // being cut apart. A text of exactly the limit is not cut.
  auto characters = editortext::graphemes(unicode::toUTF16(text));
  if (characters.size() <= limit) return std::nullopt;
  std::u16string kept;
  for (std::size_t i = 0; i < limit; ++i) kept += characters[i];
  return unicode::toUTF8(kept);
}

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The lower-case names of the columns that lead an index of the table (any schema), and
// of its primary key when that is one column.
std::set<std::string> leadingIndexedColumns(const SchemaGraph& graph, const std::string& table) {
  std::set<std::string> leading;
  for (const auto& [id, node] : graph.nodes()) {
    // Table names must match in case as well. Tables with the same name in several schemas all add
    // to one set.
    if (node.kind != NodeKind::table || node.name != table) continue;
    std::vector<std::string> keys;
    for (const auto& next : graph.neighbors(id, SchemaGraph::Direction::outgoing, std::set{EdgeKind::hasIndex})) {
      const GraphNode* index = graph.node(next);
      if (!index) continue;
      auto columns = index->attrs.find("columns");
      if (columns == index->attrs.end() || columns->second.empty()) continue;
      // The attribute is a comma-separated list, so "email,created_at" yields "email". Without a
      // comma, find returns npos and substr takes the whole text.
      leading.insert(graphtext::lowercased(columns->second.substr(0, columns->second.find(','))));
    }
    for (const auto& next : graph.neighbors(id, SchemaGraph::Direction::outgoing, std::set{EdgeKind::hasColumn})) {
      const GraphNode* column = graph.node(next);
      // For an absent column the end iterator is only a placeholder of the right type; the next
      // line tests the column before it looks at the key.
      auto key = column ? column->attrs.find("primaryKey") : node.attrs.end();
      if (column && key != column->attrs.end() && key->second == "true") keys.push_back(column->name);
    }
    // A key of several columns adds nothing, since the loop sees a flag on each column but not
    // which of them comes first.
    if (keys.size() == 1) leading.insert(graphtext::lowercased(keys.front()));
  }
  return leading;
}

}  // namespace

bool QueryPlanAnalyzer::mayUseAnIndex(std::string_view sql) {
  auto tokens = sqlTokens(sql);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].quoted) continue;
    auto word = upperASCII(tokens[i].text);
    if (word == "WHERE" || word == "JOIN") return true;
    // ORDER and GROUP count only with BY as the next token, so either word alone does not let the
    // query through.
    if ((word == "ORDER" || word == "GROUP") && i + 1 < tokens.size() && !tokens[i + 1].quoted &&
        upperASCII(tokens[i + 1].text) == "BY")
      return true;
  }
  return false;
}

// An empty result means that no filter was recognised; analyze then counts the query's full scans
// without looking at the indexes.
std::set<std::string> QueryPlanAnalyzer::filteredColumns(std::string_view sql) {
  std::string text = graphtext::lowercased(sql);
  std::set<std::string> columns;
  // Looks for "where" as a whole word. In "select nowhere from t where a = 1" the first hit
  // follows a letter, so the search resumes after it and stops at the real clause.
  auto where = text.find("where");
  while (where != std::string::npos &&
         ((where > 0 && isWordCharacter(text[where - 1])) ||
          (where + 5 < text.size() && isWordCharacter(text[where + 5]))))
    where = text.find("where", where + 5);
  if (where == std::string::npos) return columns;
  static constexpr std::string_view ends[] = {"group by", "order by", "limit", "having", "union", "offset", "fetch"};
  std::size_t end = text.size();
  // A missing word gives npos, the largest value, which min ignores. None of these words can begin
  // inside "where", so end is at least where + 5 and the length below cannot wrap.
  for (auto word : ends) end = std::min(end, text.find(word, where));
  std::string_view clause(text.data() + where + 5, end - where - 5);
  // An identifier (bare or quoted, the last part of a qualified name) followed by a
  // comparison is a filtered column.
  std::size_t i = 0;
  // For " u.email = 'a@b'" the scan reads u, drops it at the dot, reads email, sees "=" and
  // records it, then steps over the literal as a whole. Each pass moves i forward, so the loop
  // ends.
  while (i < clause.size()) {
    char c = clause[i];
    std::string name;
    if (c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      auto stop = clause.find(close, i + 1);
      if (stop == std::string_view::npos) break;
      name = std::string(clause.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else if (c == '\'') {
      // Words inside a literal must not pass for columns. A doubled quote needs no special case:
      // 'it''s' reads as two literals side by side.
      auto stop = clause.find('\'', i + 1);
      if (stop == std::string_view::npos) break;
      i = stop + 1;
      continue;
    } else if (isWordCharacter(c)) {
      auto start = i;
      while (i < clause.size() && isWordCharacter(clause[i])) ++i;
      name = std::string(clause.substr(start, i - start));
    } else {
      ++i;
      continue;
    }
    if (i < clause.size() && clause[i] == '.') {
      ++i;  // a qualifier: the column's name follows
      continue;
    }
    auto next = clause.find_first_not_of(" \t\r\n", i);
    if (next == std::string_view::npos) break;
    auto rest = clause.substr(next);
    // Looks past NOT, so that "id not in (1)" still records id. The min covers a clause that ends
    // in blanks after "not", where the search gives npos.
    if (rest.starts_with("not ")) rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t\r\n", 4)));
    static constexpr std::string_view comparisons[] = {"=", "<", ">", "!=", "in ", "in(", "like ", "between ", "is "};
    // In "id not in (1)" the word "not" is itself read as a name followed by "in ", hence its
    // exclusion. Names that start with a digit are numbers, such as the 5 in "5 < age".
    for (auto op : comparisons)
      if (rest.starts_with(op) && name != "not" && !std::isdigit(static_cast<unsigned char>(name.front())))
        columns.insert(name);
  }
  return columns;
}

std::string QueryPlanAnalyzer::excerpt(std::string_view sql, std::size_t limit) {
  auto text = graphtext::trimSpacesAndTabs(joinLines(sql));
  // The ellipsis comes on top of the limit, so a cut text shows limit + 1 characters.
  if (auto cut = cutAfter(text, limit)) return *cut + "\u2026";
  return text;
}

std::vector<Insight> QueryPlanAnalyzer::analyze(const std::vector<AnalyzedQuery>& queries, const SchemaGraph* graph) {
  std::map<std::string, int> counts;
  std::map<std::string, std::string> examples;
  for (const auto& query : queries) {
    if (!mayUseAnIndex(query.sql)) continue;
    // A set, so a self join that scans one table twice adds one to its count, not two.
    std::set<std::string> tables;
    for (const auto& scan : query.plan.fullScans()) tables.insert(scan.table);
    auto filtered = graph ? filteredColumns(query.sql) : std::set<std::string>{};
    for (const auto& table : tables) {
      // Without a graph the filtered set is empty, so this test also guards the dereference of
      // graph below.
      if (!filtered.empty()) {
        auto leading = leadingIndexedColumns(*graph, table);
        if (std::all_of(filtered.begin(), filtered.end(), [&](const std::string& c) { return leading.count(c) > 0; }))
          continue;
      }
      ++counts[table];
      // Keeps the first query met for the table; later ones leave the example as it is.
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
    // The id holds the bare table name alone, so equal names from different schemas share one
    // finding and one count.
    insights.push_back({"query.full_scan." + table, Insight::Severity::warning, Insight::Category::query,
                        "Full table scan on " + table, std::move(detail), std::nullopt, table, std::nullopt});
  }
  return insights;
}

}  // namespace orvel
