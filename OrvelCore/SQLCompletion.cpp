#include "OrvelCore/SQLCompletion.h"

#include <set>
#include <tuple>

#include <unicode/utf16.h>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

using Suggestion = CompletionProvider::Suggestion;

Suggestion Suggestion::column(std::string name, std::string table) {
  Suggestion s(Kind::column, std::move(name));
  s.table_ = std::move(table);
  return s;
}

Suggestion Suggestion::routine(std::string name, SchemaObjectKind kind) {
  Suggestion s(Kind::routine, std::move(name));
  s.routineKind_ = kind;
  return s;
}

Suggestion Suggestion::snippet(std::string label, std::string templateText, std::string detail) {
  Suggestion s(Kind::snippet, std::move(label));
  s.template_ = std::move(templateText);
  s.detail_ = std::move(detail);
  return s;
}

std::string Suggestion::iconName() const {
  switch (kind_) {
    case Kind::keyword: return "textformat.abc";
    case Kind::table: return "tablecells";
    case Kind::column: return "cylinder.split.1x2";
    case Kind::routine:
      if (routineKind_ == SchemaObjectKind::procedure) return "gearshape.2";
      if (routineKind_ == SchemaObjectKind::trigger) return "bolt";
      return "function";
    case Kind::builtin: return "function";
    case Kind::snippet: return "square.and.pencil";
  }
  return {};
}

std::string Suggestion::detail() const {
  switch (kind_) {
    case Kind::keyword: return "keyword";
    case Kind::table: return "table";
    case Kind::column: return table_;
    case Kind::routine: return std::string(rawValue(routineKind_));
    case Kind::builtin: return "built-in";
    case Kind::snippet: return detail_;
  }
  return {};
}

const std::vector<std::string>& CompletionProvider::keywords() {
  static const std::vector<std::string> list{
      "SELECT", "FROM", "WHERE", "JOIN", "LEFT JOIN", "INNER JOIN", "RIGHT JOIN", "FULL JOIN", "CROSS JOIN",
      "OUTER JOIN", "ON", "USING", "GROUP BY", "ORDER BY", "HAVING", "LIMIT", "OFFSET", "INSERT INTO", "VALUES",
      "UPDATE", "SET", "DELETE FROM", "RETURNING", "AND", "OR", "NOT", "NULL", "IS NULL", "IS NOT NULL", "IN",
      "EXISTS", "BETWEEN", "LIKE", "ILIKE", "AS", "ASC", "DESC", "DISTINCT", "CASE", "WHEN", "THEN", "ELSE", "END",
      "UNION", "UNION ALL", "INTERSECT", "EXCEPT", "WITH", "CAST", "COALESCE", "COUNT", "SUM", "AVG", "MIN", "MAX",
      "CREATE TABLE", "ALTER TABLE", "DROP TABLE", "TRUNCATE", "TRUNCATE TABLE", "CREATE INDEX", "DROP INDEX",
      "CREATE VIEW", "CREATE OR REPLACE VIEW", "DROP VIEW", "CREATE FUNCTION", "CREATE OR REPLACE FUNCTION",
      "DROP FUNCTION", "CREATE PROCEDURE", "CREATE OR REPLACE PROCEDURE", "DROP PROCEDURE", "CREATE TRIGGER",
      "DROP TRIGGER", "RETURNS", "DETERMINISTIC", "LANGUAGE", "PLPGSQL", "BEFORE", "AFTER", "INSTEAD OF",
      "FOR EACH ROW", "EXECUTE FUNCTION", "SECURITY DEFINER", "REPLACE", "FUNCTION", "PROCEDURE", "TRIGGER", "INT",
      "INTEGER", "BIGINT", "SMALLINT", "VARCHAR", "CHAR", "TEXT", "TIMESTAMP", "DATE", "TIME", "BOOLEAN", "JSON",
      "JSONB", "NUMERIC", "DECIMAL", "REAL", "DOUBLE", "CREATE DATABASE", "DROP DATABASE", "IF EXISTS",
      "IF NOT EXISTS", "ADD COLUMN", "DROP COLUMN", "RENAME TO", "PRIMARY KEY", "FOREIGN KEY", "REFERENCES",
      "DEFAULT", "UNIQUE", "CHECK", "CONSTRAINT", "CASCADE", "BEGIN", "START TRANSACTION", "COMMIT", "ROLLBACK",
      "SAVEPOINT", "RELEASE SAVEPOINT", "EXPLAIN", "EXPLAIN ANALYZE", "ANALYZE", "SHOW", "DESCRIBE", "GRANT",
      "REVOKE", "CALL"};
  return list;
}

const std::vector<Suggestion>& CompletionProvider::snippets() {
  static const std::vector<Suggestion> list{
      Suggestion::snippet("crview", "CREATE OR REPLACE VIEW view_name AS\nSELECT * FROM table_name;",
                          "CREATE VIEW template"),
      Suggestion::snippet("crfunc",
                          "CREATE OR REPLACE FUNCTION func_name()\nRETURNS void AS $$\nBEGIN\n    -- Function logic\n"
                          "END;\n$$ LANGUAGE plpgsql;",
                          "CREATE FUNCTION template"),
      Suggestion::snippet("crtrig",
                          "CREATE TRIGGER trigger_name\nBEFORE INSERT ON table_name\nFOR EACH ROW\n"
                          "EXECUTE FUNCTION trigger_function();",
                          "CREATE TRIGGER template"),
  };
  return list;
}

namespace {

bool isIdentifierUnit(char16_t c) { return !U16_IS_SURROGATE(c) && (c == u'_' || editortext::isAlphanumeric(c)); }

// Start of the run of identifier units that ends at `end`.
std::size_t identifierStart(std::u16string_view text, std::size_t end) {
  while (end > 0 && isIdentifierUnit(text[end - 1])) --end;
  return end;
}

std::u16string_view untilCursor(std::u16string_view script, std::size_t cursor) {
  return script.substr(0, std::min(cursor, script.size()));
}

const std::vector<std::string>* columnsOf(const CompletionProvider::ColumnMap& columnsByTable,
                                          const std::string& table) {
  if (auto exact = columnsByTable.find(table); exact != columnsByTable.end()) return &exact->second;
  for (const auto& [key, columns] : columnsByTable)
    if (editortext::equalIgnoringCase(key, table)) return &columns;
  return nullptr;
}

std::vector<std::string> relationalNames(const std::vector<SchemaObject>& objects) {
  std::vector<std::string> names;
  for (const auto& object : objects)
    if (isRelational(object.kind)) names.push_back(object.name);
  return names;
}

// Trims the quote, bracket and separator characters a table word may carry.
std::u16string trimmedTableWord(std::u16string_view word) {
  constexpr std::u16string_view kTrimmed = u"\"`;,()";
  const std::size_t first = word.find_first_not_of(kTrimmed);
  if (first == std::u16string_view::npos) return {};
  const std::size_t last = word.find_last_not_of(kTrimmed);
  return std::u16string(word.substr(first, last - first + 1));
}

bool isAliasStopWord(const std::u16string& lower) {
  static const std::set<std::u16string> stops{u"on",    u"where", u"join",  u"left",  u"right", u"inner", u"outer",
                                              u"group", u"order", u"limit", u"set",   u"using", u","};
  return stops.contains(lower);
}

}  // namespace

CompletionProvider::TokenPrefix CompletionProvider::currentTokenPrefix(std::u16string_view script,
                                                                       std::size_t utf16Cursor) {
  const std::u16string_view head = untilCursor(script, utf16Cursor);
  const std::size_t start = identifierStart(head, head.size());
  TokenPrefix result{unicode::toUTF8(head.substr(start)), std::nullopt};
  if (start > 0 && head[start - 1] == u'.') {
    const std::size_t qualifierStart = identifierStart(head, start - 1);
    if (qualifierStart < start - 1)
      result.qualifier = unicode::toUTF8(head.substr(qualifierStart, start - 1 - qualifierStart));
  }
  return result;
}

std::optional<std::string> CompletionProvider::previousSignificantWord(std::u16string_view script,
                                                                       std::size_t utf16Cursor,
                                                                       std::string_view skipping) {
  const std::u32string head = editortext::scalars(untilCursor(script, utf16Cursor));
  std::vector<std::u32string> words;
  std::u32string word;
  for (char32_t c : head) {
    if (editortext::isWhiteSpace(c) || c == U',' || c == U'(' || c == U')') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  auto utf8 = [](const std::u32string& w) { return unicode::toUTF8(editortext::fromScalars(w)); };
  if (!words.empty() && !skipping.empty() && editortext::equalIgnoringCase(utf8(words.back()), skipping))
    words.pop_back();
  if (words.empty()) return std::nullopt;
  return utf8(words.back());
}

std::map<std::string, std::string> CompletionProvider::aliasMap(std::u16string_view statement,
                                                                const std::vector<std::string>& tableNames) {
  std::map<std::u16string, std::string> known;  // lower-case name to name; the first spelling wins
  for (const auto& name : tableNames) known.emplace(editortext::lowerCased(unicode::toUTF16(name)), name);

  std::vector<std::u16string> tokens;
  {
    std::u32string token;
    auto flush = [&] {
      if (!token.empty()) tokens.push_back(editortext::fromScalars(token));
      token.clear();
    };
    for (char32_t c : editortext::scalars(statement)) {
      if (c == U',') {
        flush();
        tokens.emplace_back(u",");
      } else if (editortext::isWhiteSpace(c)) {
        flush();
      } else {
        token.push_back(c);
      }
    }
    flush();
  }

  std::map<std::string, std::string> result;
  auto lower = [](std::u16string_view text) { return editortext::lowerCased(text); };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::u16string keyword = lower(tokens[i]);
    if (keyword != u"from" && keyword != u"join" && keyword != u"into" && keyword != u"update") continue;
    std::size_t j = i + 1;
    while (j < tokens.size()) {
      const auto table = known.find(lower(trimmedTableWord(tokens[j])));
      if (table == known.end()) break;
      const std::string& name = table->second;
      result[editortext::lowerCased(name)] = name;
      std::size_t k = j + 1;
      if (k < tokens.size() && lower(tokens[k]) == u"as") k = j + 2;
      if (k < tokens.size()) {
        const std::u16string alias = lower(trimmedTableWord(tokens[k]));
        if (!alias.empty() && !isAliasStopWord(alias) && !known.contains(alias)) {
          result[unicode::toUTF8(alias)] = name;
          ++k;
        }
      }
      if (k < tokens.size() && tokens[k] == u"," && k + 1 < tokens.size()) {
        j = k + 1;
        continue;
      }
      break;
    }
  }
  return result;
}

std::vector<std::string> CompletionProvider::referencedTables(std::u16string_view statement,
                                                              const std::vector<SchemaObject>& objects) {
  std::set<std::string> distinct;
  for (const auto& [alias, table] : aliasMap(statement, relationalNames(objects))) distinct.insert(table);
  return {distinct.begin(), distinct.end()};
}

std::vector<Suggestion> CompletionProvider::dedupe(const std::vector<Suggestion>& suggestions) {
  using Key = std::tuple<Suggestion::Kind, std::string, std::string, int>;
  std::set<Key> seen;
  std::vector<Suggestion> out;
  for (const auto& s : suggestions) {
    Key key{s.kind(), editortext::lowerCased(s.text()),
            s.kind() == Suggestion::Kind::column ? editortext::lowerCased(s.tableName()) : std::string(),
            s.kind() == Suggestion::Kind::routine ? static_cast<int>(s.routineKind()) : -1};
    if (seen.insert(std::move(key)).second) out.push_back(s);
  }
  return out;
}

std::vector<Suggestion> CompletionProvider::rank(const std::vector<Suggestion>& suggestions, std::string_view prefix) {
  if (prefix.empty()) return dedupe(suggestions);
  const std::string p = editortext::lowerCased(prefix);
  std::vector<Suggestion> starting;
  std::vector<Suggestion> containing;
  for (const auto& s : suggestions) {
    const std::string text = editortext::lowerCased(s.text());
    if (text.starts_with(p))
      starting.push_back(s);
    else if (text.find(p) != std::string::npos)
      containing.push_back(s);
  }
  starting.insert(starting.end(), containing.begin(), containing.end());
  return dedupe(starting);
}

std::vector<std::size_t> CompletionProvider::matchOffsets(std::string_view typed, std::string_view candidate) {
  const auto wanted = editortext::graphemes(editortext::lowerCased(unicode::toUTF16(typed)));
  const auto characters = editortext::graphemes(editortext::lowerCased(unicode::toUTF16(candidate)));
  if (wanted.empty()) return {};
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < characters.size() && offsets.size() < wanted.size(); ++i)
    if (characters[i] == wanted[offsets.size()]) offsets.push_back(i);
  if (offsets.size() < wanted.size()) return {};
  return offsets;
}

bool CompletionProvider::identifierNeedsQuoting(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return true;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return true;
  return false;
}

std::vector<Suggestion> CompletionProvider::suggestions(std::u16string_view script, std::size_t utf16Cursor,
                                                        const std::vector<SchemaObject>& objects,
                                                        const ColumnMap& columnsByTable,
                                                        const std::vector<std::string>& builtins,
                                                        const std::vector<std::string>& statements) {
  const auto found = StatementSplitter::statement(utf16Cursor, script);
  const std::u16string statement = found ? found->sql : std::u16string(script);
  const TokenPrefix token = currentTokenPrefix(script, utf16Cursor);
  const std::vector<std::string> tableNames = relationalNames(objects);

  if (token.qualifier) {
    const auto aliases = aliasMap(statement, tableNames);
    const auto mapped = aliases.find(editortext::lowerCased(*token.qualifier));
    const std::string table = mapped != aliases.end() ? mapped->second : *token.qualifier;
    std::vector<Suggestion> columns;
    if (const auto* names = columnsOf(columnsByTable, table))
      for (const auto& name : *names) columns.push_back(Suggestion::column(name, table));
    return rank(columns, token.prefix);
  }

  if (const auto previous = previousSignificantWord(script, utf16Cursor, token.prefix)) {
    static const std::set<std::string> tableWords{"from", "join", "into", "update", "table", "view"};
    if (tableWords.contains(editortext::lowerCased(*previous))) {
      std::vector<Suggestion> tables;
      for (const auto& name : tableNames) tables.push_back(Suggestion::table(name));
      return rank(tables, token.prefix);
    }
  }

  std::vector<Suggestion> all;
  for (const auto& k : keywords()) all.push_back(Suggestion::keyword(k));
  for (const auto& s : statements) all.push_back(Suggestion::keyword(s));
  all.insert(all.end(), snippets().begin(), snippets().end());
  for (const auto& name : tableNames) all.push_back(Suggestion::table(name));
  for (const auto& object : objects)
    if (!isRelational(object.kind)) all.push_back(Suggestion::routine(object.name, object.kind));
  for (const auto& b : builtins) all.push_back(Suggestion::builtin(b));
  std::set<std::string> referenced;
  for (const auto& [alias, table] : aliasMap(statement, tableNames)) referenced.insert(table);
  for (const auto& table : referenced)
    if (const auto* names = columnsOf(columnsByTable, table))
      for (const auto& name : *names) all.push_back(Suggestion::column(name, table));
  return rank(all, token.prefix);
}

}  // namespace orvel
