// Completion from names prepared once against the whole list read at every keystroke:
// generated schemas (names that differ by case, repeat, hold non-ASCII letters, and
// routines among the tables) and scripts in each context, cut at several lengths. The
// reference builds every suggestion, keeps those starting with the word and then those
// containing it, and removes repeats, as completion always has. DIZUVAD_RANDOM_SEED sets
// the seed (91), DIZUVAD_RANDOM_TRIALS the number of schemas (60).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLCompletion.h"
#include "OrvelCore/SQLVocabularies.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;
using Suggestion = CompletionProvider::Suggestion;

namespace {

// An unset or empty variable gives the fallback. Text that doesn't start with a number is read as
// 0, which for the trials means that no schema is tried.
std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// Keeps the incoming order within each of the two groups. For the word ord, the names t_ord, Ord,
// orders become Ord, orders, t_ord. An empty word filters nothing.
std::vector<Suggestion> startingThenContaining(const std::vector<Suggestion>& all, const std::string& prefix) {
  if (prefix.empty()) return CompletionProvider::dedupe(all);
  const std::string p = editortext::lowerCased(prefix);
  std::vector<Suggestion> starting, containing;
  for (const auto& s : all) {
    const std::string text = editortext::lowerCased(s.text());
    if (text.starts_with(p))
      starting.push_back(s);
    else if (text.find(p) != std::string::npos)
      containing.push_back(s);
  }
  starting.insert(starting.end(), containing.begin(), containing.end());
  return CompletionProvider::dedupe(starting);
}

// An exact spelling wins over one that differs by case, which matters when the map holds both T
// and t. Without an exact match the first one in map order is taken. The pointer refers into the
// map, and is null when no table matches.
const std::vector<std::string>* columnsOf(const CompletionProvider::ColumnMap& columns, const std::string& table) {
  if (auto exact = columns.find(table); exact != columns.end()) return &exact->second;
  for (const auto& [key, names] : columns)
    if (editortext::equalIgnoringCase(key, table)) return &names;
  return nullptr;
}

// Every suggestion for a script of one statement, ranked over the whole list.
std::vector<Suggestion> reference(const std::u16string& script, std::size_t caret,
                                  const std::vector<SchemaObject>& objects,
                                  const CompletionProvider::ColumnMap& columns,
                                  const std::vector<std::string>& builtins,
                                  const std::vector<std::string>& statements) {
  // Inside a string, as in the shape with the quoted hole, nothing is suggested.
  if (!CompletionProvider::inCode(script, caret)) return {};
  const auto token = CompletionProvider::currentTokenPrefix(script, caret);
  std::vector<std::string> tables;
  for (const auto& object : objects)
    if (isRelational(object.kind)) tables.push_back(object.name);
  const auto aliases = CompletionProvider::aliasMap(script, tables);
  std::vector<Suggestion> all;
  auto addColumns = [&](const std::string& table) {
    if (const auto* names = columnsOf(columns, table))
      for (const auto& name : *names) all.push_back(Suggestion::column(name, table));
  };
  // After a dot, columns are the only candidates. In SELECT q.x FROM ord q the alias q leads to
  // ord; a qualifier that isn't an alias is tried as a table name itself. If that is unknown too,
  // the list stays empty.
  if (token.qualifier) {
    const auto mapped = aliases.find(editortext::lowerCased(*token.qualifier));
    addColumns(mapped != aliases.end() ? mapped->second : *token.qualifier);
    return startingThenContaining(all, token.prefix);
  }
  const auto previous = CompletionProvider::previousSignificantWord(script, caret, token.prefix);
  static const std::set<std::string> tableWords{"from", "join", "into", "update", "table", "view"};
  // Behind one of these words a table name is expected, so keywords, routines and columns are left
  // out.
  if (previous && tableWords.contains(editortext::lowerCased(*previous))) {
    for (const auto& name : tables) all.push_back(Suggestion::table(name));
    return startingThenContaining(all, token.prefix);
  }
  // The results are compared element by element, so the order of these groups is part of what is
  // tested: it decides the order among suggestions that match the word equally well.
  for (const auto& k : CompletionProvider::keywords()) all.push_back(Suggestion::keyword(k));
  for (const auto& s : statements) all.push_back(Suggestion::keyword(s));
  for (const auto& s : CompletionProvider::snippets()) all.push_back(s);
  for (const auto& name : tables) all.push_back(Suggestion::table(name));
  for (const auto& object : objects)
    if (!isRelational(object.kind)) all.push_back(Suggestion::routine(object.name, object.kind));
  for (const auto& b : builtins) all.push_back(Suggestion::builtin(b));
  // A set, because a table can be reached through several aliases, for instance when it is joined
  // to itself. Its columns are then added once, with the tables in sorted order.
  std::set<std::string> referenced;
  for (const auto& [alias, table] : aliases) referenced.insert(table);
  for (const auto& table : referenced) addColumns(table);
  return startingThenContaining(all, token.prefix);
}

}  // namespace

// Both overloads of suggestions are held against the reference: the one that takes the objects,
// and the one that takes the prepared names and a limit.
TEST(CompletionNames, PreparedNamesSuggestWhatTheWholeListDoes) {
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 91);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 60);
  std::mt19937_64 random(seed);
  // The list must not be empty. The generator's sequence is fixed by the standard, and a plain
  // remainder, unlike the library's distributions, keeps the choices for a given seed the same
  // everywhere.
  auto pick = [&](const auto& list) { return list[random() % list.size()]; };
  // Few and short parts, so that names often repeat, contain one another or differ by case alone.
  // The escapes are ü and Ä, which test lower-casing beyond ASCII.
  const std::vector<std::string> parts{"t", "T", "ord", "Ord", "ers", "_", "x", "\xc3\xbc", "\xc3\x84", "1", "se", "in"};
  const std::vector<SchemaObjectKind> kinds{SchemaObjectKind::table, SchemaObjectKind::table, SchemaObjectKind::view,
                                            SchemaObjectKind::function, SchemaObjectKind::procedure,
                                            SchemaObjectKind::trigger};
  // The bar marks the caret. {t} stands for a table, {a} for its alias and {p} for the word being
  // typed.
  const std::vector<std::string> shapes{"SELECT * FROM {p}|", "SELECT {a}.{p}| FROM {t} {a}", "SELECT {p}| FROM {t}",
                                        "UPDATE {p}|", "{p}|", "SELECT {t}.{p}|", "SELECT '{p}|'",
                                        "SELECT {p}| FROM {t} JOIN {t} AS {a} ON true"};
  const auto& builtins = SQLBuiltins::functions(DriverID::postgres);
  const auto& statements = SQLStatements::statements(DriverID::postgres);
  std::size_t compared = 0;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    auto word = [&] {
      std::string w;
      for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) w += pick(parts);
      return w;
    };
    std::vector<SchemaObject> objects;
    CompletionProvider::ColumnMap columns;
    for (int n = static_cast<int>(random() % 40); n > 0; --n) {
      objects.push_back({pick(kinds), word(), std::nullopt});
      // About one object in three gets columns, whatever its kind. A repeated name replaces the
      // columns of the earlier one.
      if (random() % 3 == 0) columns[objects.back().name] = {word(), word(), word()};
    }
    // Built once per schema and then used for all twelve scripts and each limit, so a lookup that
    // changed it would show up in later comparisons.
    const CompletionNames names(objects);
    for (int s = 0; s < 12; ++s) {
      std::string text = pick(shapes);
      auto fill = [&](const std::string& hole, const std::string& value) {
        // Replaces each occurrence, as some shapes name the table or alias twice. It ends because
        // no generated word contains a brace.
        for (std::size_t at; (at = text.find(hole)) != std::string::npos;) text.replace(at, hole.size(), value);
      };
      // Sometimes a fresh word, which the schema may not know, and sometimes the name of any
      // object, routines included.
      const std::string table = objects.empty() || random() % 4 == 0 ? word() : pick(objects).name;
      fill("{t}", table);
      // An alias equal to the table's own name is tried as well.
      fill("{a}", random() % 2 ? "q" : table);
      fill("{p}", random() % 5 == 0 ? "" : word());
      const std::size_t bar = text.find('|');
      const std::u16string script = unicode::toUTF16(text.substr(0, bar) + text.substr(bar + 1));
      // The caret counts UTF-16 units, not bytes: with the bar behind "SELECT ü" it is 8, while
      // the text before it has 9 bytes.
      const std::size_t caret = unicode::toUTF16(text.substr(0, bar)).size();
      const auto expected = reference(script, caret, objects, columns, builtins, statements);
      EXPECT_EQ(CompletionProvider::suggestions(script, caret, objects, columns, builtins, statements), expected)
          << text;
      for (std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{50}, std::numeric_limits<std::size_t>::max()}) {
        auto cut = expected;
        // A limit may shorten the list but not reorder it: the expected result is the head of the
        // full ranking. The largest limit cuts nothing.
        if (cut.size() > limit) cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(limit), cut.end());
        EXPECT_EQ(CompletionProvider::suggestions(script, caret, names, columns, builtins, statements, {}, limit), cut)
            << text << " limit " << limit;
      }
      ++compared;
    }
  }
  // Twelve scripts for each schema, so 720 with the default number of trials.
  RecordProperty("scripts", static_cast<int>(compared));
}

// Views count as tables, and names that differ by case are both kept, in the order given. The
// lookup ignores case and returns the first spelling, so users finds Users although users is
// listed too. A routine's name isn't found as a table.
TEST(CompletionNames, TablesRoutinesAndTheFirstSpellingOfEachName) {
  const CompletionNames names({{SchemaObjectKind::table, "Users", std::nullopt},
                               {SchemaObjectKind::function, "users_of", std::nullopt},
                               {SchemaObjectKind::view, "users", std::nullopt},
                               {SchemaObjectKind::table, "\xc3\x84pfel", std::nullopt}});
  ASSERT_EQ(names.tables().size(), 3u);
  // The lower-case form is stored beside the name, and covers the non-ASCII Ä.
  EXPECT_EQ(names.tables()[2].lower, "\xc3\xa4pfel");
  EXPECT_EQ(names.tableNames(), (std::vector<std::string>{"Users", "users", "\xc3\x84pfel"}));
  ASSERT_EQ(names.routines().size(), 1u);
  EXPECT_EQ(names.routines()[0].kind, SchemaObjectKind::function);
  ASSERT_TRUE(names.table(u"users"));
  EXPECT_EQ(*names.table(u"users"), "Users");
  EXPECT_EQ(names.table(u"users_of"), nullptr);
}
