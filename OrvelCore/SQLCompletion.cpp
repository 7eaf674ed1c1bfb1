#include "OrvelCore/SQLCompletion.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <unicode/utf16.h>

#include "OrvelCore/EditorText.h"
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

bool isAliasStopWord(const std::u16string& lower) {
  static const std::set<std::u16string> stops{u"on",    u"where", u"join",  u"left",  u"right", u"inner", u"outer",
                                              u"group", u"order", u"limit", u"set",   u"using", u","};
  return stops.contains(lower);
}

using Kind = SQLLexeme::Kind;

std::string_view textOf(std::string_view text, const SQLLexeme& lexeme) {
  return text.substr(lexeme.begin, lexeme.end - lexeme.begin);
}

// The name a quoted identifier stands for: without its quotes, a doubled closing quote
// read as one.
std::string unquoted(std::string_view quoted) {
  if (quoted.empty()) return {};
  const char open = quoted.front();
  const char close = open == '[' ? ']' : open;
  if (open != '"' && open != '`' && open != '[') return std::string(quoted);
  std::string_view inner = quoted.substr(1);
  if (!inner.empty() && inner.back() == close) inner.remove_suffix(1);
  std::string name;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    name.push_back(inner[i]);
    if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
  }
  return name;
}

// A comment lexeme's text: a line comment ("--", "#"), not a block comment.
bool isLineComment(std::string_view comment) { return !comment.starts_with("/*"); }

// The text before the caret as the engine reads it. A line feed follows the caret, so
// that a string, quoted name or block comment still open there takes it in.
struct CaretReading {
  std::u16string_view head;  // the script up to the caret
  editortext::UTF8Text utf8;
  std::vector<SQLLexeme> lexemes;
  std::size_t caret = 0;  // in bytes

  CaretReading(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules)
      : head(untilCursor(script, utf16Cursor)) {
    utf8 = editortext::utf8WithOffsets(std::u16string(head) + u"\n");
    caret = utf8.bytes.size() - 1;
    lexemes = sqlLexemes(utf8.bytes, rules);
  }
  std::string_view text(const SQLLexeme& lexeme) const { return textOf(utf8.bytes, lexeme); }
  // The lexeme holding the byte.
  std::size_t indexAt(std::size_t byte) const {
    auto it = std::upper_bound(lexemes.begin(), lexemes.end(), byte,
                               [](std::size_t b, const SQLLexeme& lexeme) { return b < lexeme.begin; });
    return static_cast<std::size_t>(it - lexemes.begin()) - 1;
  }
  bool inCode() const {
    if (lexemes.empty()) return true;
    const SQLLexeme& after = lexemes[indexAt(caret)];
    if (after.kind == Kind::comment || after.kind == Kind::literal || after.kind == Kind::quotedName) return false;
    // A line comment ends before the line feed, and the caret at its end is inside it.
    for (const auto& lexeme : lexemes)
      if (lexeme.end == caret && lexeme.begin < caret)
        return !(lexeme.kind == Kind::comment && isLineComment(text(lexeme)));
    return true;
  }
  CompletionProvider::TokenPrefix token() const {
    const std::size_t start = identifierStart(head, head.size());
    CompletionProvider::TokenPrefix result{unicode::toUTF8(head.substr(start)), std::nullopt};
    if (start == 0 || head[start - 1] != u'.' || lexemes.empty()) return result;
    const std::size_t dot = utf8.offsets[start - 1];
    const std::size_t index = indexAt(dot);
    const SQLLexeme& word = lexemes[index];
    if (word.kind != Kind::word) return result;
    // The part of the word before the dot, from the dot before it: "s.t.x" qualifies by t.
    const std::string_view before = textOf(utf8.bytes, {Kind::word, word.begin, dot});
    const std::size_t previousDot = before.rfind('.');
    const std::string_view part = previousDot == std::string_view::npos ? before : before.substr(previousDot + 1);
    if (!part.empty()) {
      result.qualifier = std::string(part);
    } else if (before.empty() && index > 0 && lexemes[index - 1].kind == Kind::quotedName) {
      result.qualifier = unquoted(text(lexemes[index - 1]));
    }
    return result;
  }
  std::optional<std::string> previousWord(std::string_view skipping) const {
    std::vector<std::string_view> words;
    for (const auto& lexeme : lexemes) {
      if (lexeme.end > caret) break;
      if (lexeme.kind == Kind::blank || lexeme.kind == Kind::comment) continue;
      const std::string_view t = text(lexeme);
      if (t == "," || t == "(" || t == ")") continue;
      words.push_back(t);
    }
    if (!words.empty() && !skipping.empty() && editortext::equalIgnoringCase(words.back(), skipping)) words.pop_back();
    if (words.empty()) return std::nullopt;
    return std::string(words.back());
  }
};

// The statement holding the caret, where the engine ends statements: the one whose span
// takes in the caret (its end included), else the nearest before it, else the first.
std::u16string statementAt(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules) {
  const editortext::UTF8Text utf8 = editortext::utf8WithOffsets(script);
  const std::size_t caret = utf8.offsets[std::min(utf16Cursor, script.size())];
  std::vector<SQLStatementSpan> spans = sqlStatementSpans(utf8.bytes, rules);
  std::erase_if(spans, [](const SQLStatementSpan& span) { return !span.hasCode; });
  if (spans.empty()) return std::u16string(script);
  const SQLStatementSpan* chosen = &spans.front();
  for (const auto& span : spans) {
    if (span.begin <= caret && span.end >= caret) {
      chosen = &span;
      break;
    }
    if (span.end <= caret) chosen = &span;
  }
  const std::size_t begin = utf8.utf16At(chosen->begin);
  return std::u16string(script.substr(begin, utf8.utf16At(chosen->end) - begin));
}

}  // namespace

bool CompletionProvider::inCode(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules) {
  return CaretReading(script, utf16Cursor, rules).inCode();
}

CompletionProvider::TokenPrefix CompletionProvider::currentTokenPrefix(std::u16string_view script,
                                                                       std::size_t utf16Cursor,
                                                                       const SQLLexerRules& rules) {
  return CaretReading(script, utf16Cursor, rules).token();
}

std::optional<std::string> CompletionProvider::previousSignificantWord(std::u16string_view script,
                                                                       std::size_t utf16Cursor,
                                                                       std::string_view skipping,
                                                                       const SQLLexerRules& rules) {
  return CaretReading(script, utf16Cursor, rules).previousWord(skipping);
}

std::map<std::string, std::string> CompletionProvider::aliasMap(std::u16string_view statement,
                                                                const std::vector<std::string>& tableNames,
                                                                const SQLLexerRules& rules) {
  std::map<std::u16string, std::string> known;  // lower-case name to name; the first spelling wins
  for (const auto& name : tableNames) known.emplace(editortext::lowerCased(unicode::toUTF16(name)), name);

  // The code of the statement: names (a dotted run of words and quoted names, unquoted and
  // lower-cased) and the rest, each symbol or literal alone.
  struct Token {
    std::u16string text;
    bool name = false;
  };
  std::vector<Token> tokens;
  {
    const std::string utf8 = unicode::toUTF8(statement);
    bool joining = false;  // the last lexeme read was part of a name
    bool dotted = false;   // and it ended in a dot
    for (const SQLLexeme& lexeme : sqlLexemes(utf8, rules)) {
      const std::string_view text = textOf(utf8, lexeme);
      if (lexeme.kind == Kind::blank || lexeme.kind == Kind::comment) {
        joining = false;
        continue;
      }
      const bool name = lexeme.kind == Kind::word || lexeme.kind == Kind::quotedName;
      const std::u16string piece = editortext::lowerCased(
          unicode::toUTF16(lexeme.kind == Kind::quotedName ? unquoted(text) : std::string(text)));
      // "s"."t", "s".t and s."t" are one name; the words take in their dots.
      if (name && joining && (dotted || (lexeme.kind == Kind::word && text.starts_with('.'))))
        tokens.back().text += piece;
      else
        tokens.push_back({piece, name});
      joining = name;
      dotted = lexeme.kind == Kind::word && text.ends_with('.');
    }
  }

  std::map<std::string, std::string> result;
  auto isName = [&](std::size_t k, std::u16string_view text = {}) {
    return k < tokens.size() && tokens[k].name && (text.empty() || tokens[k].text == text);
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!isName(i, u"from") && !isName(i, u"join") && !isName(i, u"into") && !isName(i, u"update")) continue;
    std::size_t j = i + 1;
    while (isName(j)) {
      const auto table = known.find(tokens[j].text);
      if (table == known.end()) break;
      const std::string& name = table->second;
      result[editortext::lowerCased(name)] = name;
      std::size_t k = j + 1;
      if (isName(k, u"as")) k = j + 2;
      if (isName(k)) {
        const std::u16string& alias = tokens[k].text;
        if (!alias.empty() && !isAliasStopWord(alias) && !known.contains(alias)) {
          result[unicode::toUTF8(alias)] = name;
          ++k;
        }
      }
      if (k < tokens.size() && tokens[k].text == u"," && k + 1 < tokens.size()) {
        j = k + 1;
        continue;
      }
      break;
    }
  }
  return result;
}

std::vector<std::string> CompletionProvider::referencedTables(std::u16string_view statement,
                                                              const std::vector<SchemaObject>& objects,
                                                              const SQLLexerRules& rules) {
  std::set<std::string> distinct;
  for (const auto& [alias, table] : aliasMap(statement, relationalNames(objects), rules)) distinct.insert(table);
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
                                                        const std::vector<std::string>& statements,
                                                        const SQLLexerRules& rules) {
  const CaretReading reading(script, utf16Cursor, rules);
  if (!reading.inCode()) return {};
  const std::u16string statement = statementAt(script, utf16Cursor, rules);
  const TokenPrefix token = reading.token();
  const std::vector<std::string> tableNames = relationalNames(objects);

  if (token.qualifier) {
    const auto aliases = aliasMap(statement, tableNames, rules);
    const auto mapped = aliases.find(editortext::lowerCased(*token.qualifier));
    const std::string table = mapped != aliases.end() ? mapped->second : *token.qualifier;
    std::vector<Suggestion> columns;
    if (const auto* names = columnsOf(columnsByTable, table))
      for (const auto& name : *names) columns.push_back(Suggestion::column(name, table));
    return rank(columns, token.prefix);
  }

  if (const auto previous = reading.previousWord(token.prefix)) {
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
  for (const auto& [alias, table] : aliasMap(statement, tableNames, rules)) referenced.insert(table);
  for (const auto& table : referenced)
    if (const auto* names = columnsOf(columnsByTable, table))
      for (const auto& name : *names) all.push_back(Suggestion::column(name, table));
  return rank(all, token.prefix);
}

}  // namespace orvel
