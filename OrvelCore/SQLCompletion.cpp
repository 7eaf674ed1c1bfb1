/*
 * Decides what to offer at a caret in an SQL script: it lexes the text before the caret, finds the
 * name being typed and the word before it, and collects matching candidates from keywords,
 * snippets, schema names and columns. Control runs through the last suggestions() overload: a
 * caret in a string or comment ends it early, a qualifier narrows it to one table's columns, a
 * word such as FROM narrows it to tables, and otherwise the sources are pooled. Candidates borrow
 * their strings until ranked() copies the chosen ones out, so the sources must stay alive and
 * unmoved until then. Text arrives as UTF-16 while the lexer counts UTF-8 bytes, so offsets are
 * converted at that border. The methods keep no state between calls; the keyword and snippet lists
 * are built once, on first use.
 */
#include "OrvelCore/SQLCompletion.h"

#include <algorithm>
#include <limits>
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
  // The table is part of a column's identity: dedupe() compares it, so "id" of two tables stays
  // two suggestions, and detail() shows it to tell them apart.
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
  // Reached only if kind_ holds none of the enumerators. The switch has no default, so a compiler
  // can warn when a new kind is added without an icon.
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

// The order of the entries is visible to the user, because ranking keeps it among equal matches:
// typing "in" gives INNER JOIN and INSERT INTO before IN. The list is static because candidates
// point at its strings while they are ranked.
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

// A surrogate half is refused, so a character outside the basic plane ends the run and a prefix
// never begins in the middle of a pair. Digits count even in front, and a "$" does not: "a$b"
// gives the prefix "b".
bool isIdentifierUnit(char16_t c) { return !U16_IS_SURROGATE(c) && (c == u'_' || editortext::isAlphanumeric(c)); }

// Start of the run of identifier units that ends at `end`.
std::size_t identifierStart(std::u16string_view text, std::size_t end) {
  while (end > 0 && isIdentifierUnit(text[end - 1])) --end;
  // Equals the `end` passed in when no identifier unit stands right before it, which makes the
  // prefix empty.
  return end;
}

// A cursor past the end counts as the end of the script.
std::u16string_view untilCursor(std::u16string_view script, std::size_t cursor) {
  return script.substr(0, std::min(cursor, script.size()));
}

const std::vector<std::string>* columnsOf(const CompletionProvider::ColumnMap& columnsByTable,
                                          const std::string& table) {
  // The exact spelling is tried first, so that two tables differing only in case each get their
  // own columns. The scan after it takes the first key in map order that matches ignoring case.
  // The result points into the map, and is null when no key matches.
  if (auto exact = columnsByTable.find(table); exact != columnsByTable.end()) return &exact->second;
  for (const auto& [key, columns] : columnsByTable)
    if (editortext::equalIgnoringCase(key, table)) return &columns;
  return nullptr;
}

// Words that may follow a table name without being its alias: in "FROM users WHERE", "where" must
// not become a name for users. Expects lower case.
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
  // A bracket closes with a different character, while the other two quotes close with themselves.
  // Text that opens with none of the three is returned unchanged.
  const char close = open == '[' ? ']' : open;
  if (open != '"' && open != '`' && open != '[') return std::string(quoted);
  std::string_view inner = quoted.substr(1);
  // The closing quote may be missing if the name is still open, so it is removed only if present.
  if (!inner.empty() && inner.back() == close) inner.remove_suffix(1);
  std::string name;
  // The quote is written once and its twin skipped: "[a]]b]" has the inner text "a]]b" and gives
  // "a]b".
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
  // A view into the caller's script, so a reading must not outlive that text.
  std::u16string_view head;  // the script up to the caret
  editortext::UTF8Text utf8;
  std::vector<SQLLexeme> lexemes;
  std::size_t caret = 0;  // in bytes

  CaretReading(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules)
      : head(untilCursor(script, utf16Cursor)) {
    utf8 = editortext::utf8WithOffsets(std::u16string(head) + u"\n");
    // The added line feed is one byte, so its offset is the caret's. For "é" that is 2, although
    // the head is one UTF-16 unit long.
    caret = utf8.bytes.size() - 1;
    lexemes = sqlLexemes(utf8.bytes, rules);
  }
  std::string_view text(const SQLLexeme& lexeme) const { return textOf(utf8.bytes, lexeme); }
  // The lexeme holding the byte.
  std::size_t indexAt(std::size_t byte) const {
    // Finds the first lexeme that begins after the byte and steps back one: with lexemes at 0, 4
    // and 5, byte 4 gives index 1. It needs a lexeme at or before the byte, since the subtraction
    // would otherwise wrap around, so callers test for an empty list first.
    auto it = std::upper_bound(lexemes.begin(), lexemes.end(), byte,
                               [](std::size_t b, const SQLLexeme& lexeme) { return b < lexeme.begin; });
    return static_cast<std::size_t>(it - lexemes.begin()) - 1;
  }
  // Two tests are needed. The lexeme holding the added line feed shows whether something is still
  // open: in "'abc" the literal takes it in, while after "'abc'" it stands outside. A line comment
  // never takes it in, so the lexeme ending at the caret is looked at too; a block comment closed
  // right before the caret leaves it in code.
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
    // The prefix is read from the script's own units, not from lexemes, because a lexed word
    // includes its dots and would give "u.na" where "na" is wanted.
    const std::size_t start = identifierStart(head, head.size());
    CompletionProvider::TokenPrefix result{unicode::toUTF8(head.substr(start)), std::nullopt};
    if (start == 0 || head[start - 1] != u'.' || lexemes.empty()) return result;
    const std::size_t dot = utf8.offsets[start - 1];
    const std::size_t index = indexAt(dot);
    const SQLLexeme& word = lexemes[index];
    // The dot qualifies only as part of a word. One that belongs to another kind of lexeme leaves
    // the prefix without a qualifier.
    if (word.kind != Kind::word) return result;
    // The part of the word before the dot, from the dot before it: "s.t.x" qualifies by t.
    const std::string_view before = textOf(utf8.bytes, {Kind::word, word.begin, dot});
    // For "s.t.x" the dot is the second one and `before` is "s.t", so the text after its last dot,
    // "t", is the qualifier.
    const std::size_t previousDot = before.rfind('.');
    const std::string_view part = previousDot == std::string_view::npos ? before : before.substr(previousDot + 1);
    if (!part.empty()) {
      // The spelling is kept as typed; suggestions() ignores case when it looks the qualifier up.
      result.qualifier = std::string(part);
    } else if (before.empty() && index > 0 && lexemes[index - 1].kind == Kind::quotedName) {
      // After a quoted name the word begins with the dot itself, so nothing precedes it there: in
      // "\"My T\".na" the qualifier is the lexeme before, without its quotes.
      result.qualifier = unquoted(text(lexemes[index - 1]));
    }
    return result;
  }
  std::optional<std::string> previousWord(std::string_view skipping) const {
    std::vector<std::string_view> words;
    for (const auto& lexeme : lexemes) {
      // Stops at the lexeme that reaches past the caret, which is the one holding the added line
      // feed.
      if (lexeme.end > caret) break;
      if (lexeme.kind == Kind::blank || lexeme.kind == Kind::comment) continue;
      const std::string_view t = text(lexeme);
      // Passing over these lets "FROM (" still answer FROM. It also means that "FROM a, " answers
      // "a", not FROM.
      if (t == "," || t == "(" || t == ")") continue;
      words.push_back(t);
    }
    // The word being typed is itself the last one read: for "FROM us" with "us" to skip, it is
    // dropped and FROM is the answer. At most one word is dropped, and an empty `skipping` drops
    // none.
    if (!words.empty() && !skipping.empty() && editortext::equalIgnoringCase(words.back(), skipping)) words.pop_back();
    if (words.empty()) return std::nullopt;
    return std::string(words.back());
  }
};

// The statement holding the caret, where the engine ends statements: the one whose span
// takes in the caret (its end included), else the nearest before it, else the first.
std::u16string statementAt(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules) {
  const editortext::UTF8Text utf8 = editortext::utf8WithOffsets(script);
  // The offsets are indexed up to and including script.size(), so a caret at the very end has a
  // byte offset too.
  const std::size_t caret = utf8.offsets[std::min(utf16Cursor, script.size())];
  std::vector<SQLStatementSpan> spans = sqlStatementSpans(utf8.bytes, rules);
  // Spans of nothing but blanks and comments are dropped, so a caret in the empty space after a
  // statement still belongs to that statement.
  std::erase_if(spans, [](const SQLStatementSpan& span) { return !span.hasCode; });
  // With no code at all, the whole script serves as the statement.
  if (spans.empty()) return std::u16string(script);
  const SQLStatementSpan* chosen = &spans.front();
  // Relies on the spans being in text order. With spans 0 to 8 and 20 to 30, a caret at 15 lies in
  // neither: the first is remembered as ending before it, the second changes nothing, and the
  // first is chosen. Where one span ends at the start of the next, the break gives the border to
  // the earlier one.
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

// This and the next two methods lex the text before the caret anew on each call. suggestions()
// makes a single reading and asks it all three questions.
bool CompletionProvider::inCode(std::u16string_view script, std::size_t utf16Cursor, const SQLLexerRules& rules) {
  return CaretReading(script, utf16Cursor, rules).inCode();
}

CompletionProvider::TokenPrefix CompletionProvider::currentTokenPrefix(std::u16string_view script,
                                                                       std::size_t utf16Cursor,
                                                                       const SQLLexerRules& rules) {
  return CaretReading(script, utf16Cursor, rules).token();
}

// Pass the prefix from currentTokenPrefix() as `skipping` to get the word before the one being
// typed. The answer keeps the script's spelling, and is none when no word is left.
std::optional<std::string> CompletionProvider::previousSignificantWord(std::u16string_view script,
                                                                       std::size_t utf16Cursor,
                                                                       std::string_view skipping,
                                                                       const SQLLexerRules& rules) {
  return CaretReading(script, utf16Cursor, rules).previousWord(skipping);
}

namespace {

// The aliases and tables the statement names after FROM, JOIN, INTO or UPDATE; `known`
// gives the table spelled as the caller knows it for a lower-case UTF-16 name, or none.
template <class Known>
std::map<std::string, std::string> aliasesIn(std::u16string_view statement, const Known& known,
                                             const SQLLexerRules& rules) {
  // The code of the statement: names (a dotted run of words and quoted names, unquoted and
  // lower-cased) and the rest, each symbol or literal alone.
  struct Token {
    std::u16string text;
    bool name = false;
  };
  std::vector<Token> tokens;
  {
    // The lexemes' offsets count bytes of this string. Tokens hold their own UTF-16 copies, so
    // they stay valid after the block ends.
    const std::string utf8 = unicode::toUTF8(statement);
    bool joining = false;  // the last lexeme read was part of a name
    bool dotted = false;   // and it ended in a dot
    for (const SQLLexeme& lexeme : sqlLexemes(utf8, rules)) {
      const std::string_view text = textOf(utf8, lexeme);
      if (lexeme.kind == Kind::blank || lexeme.kind == Kind::comment) {
        // A blank or comment ends the name, so that in "t u" the "u" stays a token of its own and
        // can be read as an alias.
        joining = false;
        continue;
      }
      // In "\"S\".t u" the quoted name starts the token "s", the word ".t" starts with a dot and
      // is appended to make "s.t", and after the blank "u" begins a new token.
      const bool name = lexeme.kind == Kind::word || lexeme.kind == Kind::quotedName;
      const std::u16string piece = editortext::lowerCased(
          unicode::toUTF16(lexeme.kind == Kind::quotedName ? unquoted(text) : std::string(text)));
      // "s"."t", "s".t and s."t" are one name; the words take in their dots.
      if (name && joining && (dotted || (lexeme.kind == Kind::word && text.starts_with('.'))))
        tokens.back().text += piece;
      else
        tokens.push_back({piece, name});
      joining = name;
      // Only a word's final dot joins what follows. A dot inside quotes, as in "\"a.\"", is part
      // of the name.
      dotted = lexeme.kind == Kind::word && text.ends_with('.');
    }
  }

  // Keys are lower-case aliases and table names, values are the tables as the caller spells them.
  // If the statement uses an alias twice, the later use wins.
  std::map<std::string, std::string> result;
  // The bounds test comes first, so the look-ahead below may ask about a token past the end. An
  // empty `text` accepts any name.
  auto isName = [&](std::size_t k, std::u16string_view text = {}) {
    return k < tokens.size() && tokens[k].name && (text.empty() || tokens[k].text == text);
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!isName(i, u"from") && !isName(i, u"join") && !isName(i, u"into") && !isName(i, u"update")) continue;
    std::size_t j = i + 1;
    // Walks a comma-separated list. In "FROM users u, orders o" the first turn maps users and u to
    // users, finds the comma and moves on to orders; the second maps orders and o, then ends with
    // the tokens.
    while (isName(j)) {
      const std::string* table = known(tokens[j].text);
      // A name that is no known table ends this list, and the tables after it in the same list are
      // not recorded. The outer loop still finds later keywords.
      if (!table) break;
      const std::string& name = *table;
      // The table's own name is a key as well, so "users.id" resolves the same way as "u.id".
      result[editortext::lowerCased(name)] = name;
      std::size_t k = j + 1;
      if (isName(k, u"as")) k = j + 2;
      if (isName(k)) {
        const std::u16string& alias = tokens[k].text;
        // A known table's name is not taken as an alias, and neither is a word that starts the
        // next clause. When refused, k stays on that token, so the comma test below looks at it
        // and the list ends.
        if (!alias.empty() && !isAliasStopWord(alias) && !known(alias)) {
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

}  // namespace

std::map<std::string, std::string> CompletionProvider::aliasMap(std::u16string_view statement,
                                                                const std::vector<std::string>& tableNames,
                                                                const SQLLexerRules& rules) {
  std::map<std::u16string, std::string> known;  // lower-case name to name; the first spelling wins
  // emplace() leaves an existing key alone, which is what keeps the first spelling. The pointers
  // handed out below point into this map, which outlives the call.
  for (const auto& name : tableNames) known.emplace(editortext::lowerCased(unicode::toUTF16(name)), name);
  return aliasesIn(
      statement,
      [&](const std::u16string& lower) -> const std::string* {
        const auto found = known.find(lower);
        return found == known.end() ? nullptr : &found->second;
      },
      rules);
}

std::map<std::string, std::string> CompletionProvider::aliasMap(std::u16string_view statement,
                                                                const CompletionNames& names,
                                                                const SQLLexerRules& rules) {
  return aliasesIn(statement, [&](const std::u16string& lower) { return names.table(lower); }, rules);
}

std::vector<std::string> CompletionProvider::referencedTables(std::u16string_view statement,
                                                              const std::vector<SchemaObject>& objects,
                                                              const SQLLexerRules& rules) {
  // Builds the names for this one call. A caller that asks often can keep a CompletionNames and
  // use the other overload.
  return referencedTables(statement, CompletionNames(objects), rules);
}

std::vector<std::string> CompletionProvider::referencedTables(std::u16string_view statement,
                                                              const CompletionNames& names,
                                                              const SQLLexerRules& rules) {
  // The map has an entry for the table and another for its alias, so "FROM users u" names users
  // twice. The set keeps one, and returns the tables sorted by name.
  std::set<std::string> distinct;
  for (const auto& [alias, table] : aliasMap(statement, names, rules)) distinct.insert(table);
  return {distinct.begin(), distinct.end()};
}

std::vector<Suggestion> CompletionProvider::dedupe(const std::vector<Suggestion>& suggestions) {
  using Key = std::tuple<Suggestion::Kind, std::string, std::string, int>;
  std::set<Key> seen;
  std::vector<Suggestion> out;
  for (const auto& s : suggestions) {
    // The same rule as Candidate::key(), and the two must agree: "Users" and "users" are one
    // table, while a function and a procedure of the same name stay two routines. The -1 fills the
    // place for kinds that are not routines.
    Key key{s.kind(), editortext::lowerCased(s.text()),
            s.kind() == Suggestion::Kind::column ? editortext::lowerCased(s.tableName()) : std::string(),
            s.kind() == Suggestion::Kind::routine ? static_cast<int>(s.routineKind()) : -1};
    if (seen.insert(std::move(key)).second) out.push_back(s);
  }
  return out;
}

namespace {

// One entry that may be suggested, read where it is kept: its lower-case text is made
// once per schema change for the tables and routines, and here for the short lists.
struct Candidate {
  Suggestion::Kind kind = Suggestion::Kind::keyword;
  // Borrowed, like the other pointers here: the string must stay where it is until make() has
  // copied it.
  const std::string* text = nullptr;
  const std::string* lowerText = nullptr;  // none: `lowerOwned`
  std::string lowerOwned;
  // Must be set for a column before key() or make() runs, as both read through it for that kind.
  const std::string* table = nullptr;  // a column's table
  SchemaObjectKind routineKind = SchemaObjectKind::table;
  const Suggestion* made = nullptr;  // given whole (a snippet, or rank's input)

  // Keeps the address of `text`, so a temporary string must not be passed.
  static Candidate of(Suggestion::Kind kind, const std::string& text) {
    Candidate c;
    c.kind = kind;
    c.text = &text;
    c.lowerOwned = editortext::lowerCased(text);
    return c;
  }
  static Candidate of(const Suggestion& suggestion) {
    Candidate c = of(suggestion.kind(), suggestion.text());
    c.table = &suggestion.tableName();
    c.routineKind = suggestion.routineKind();
    c.made = &suggestion;
    return c;
  }
  static Candidate of(const CompletionNames::Name& name, Suggestion::Kind kind) {
    Candidate c;
    c.kind = kind;
    c.text = &name.text;
    c.lowerText = &name.lower;
    c.routineKind = name.kind;
    return c;
  }

  // Chosen on each call instead of storing a pointer to lowerOwned, because such a pointer would
  // still aim at the old object after a candidate is copied or moved into a vector.
  const std::string& lower() const { return lowerText ? *lowerText : lowerOwned; }

  using Key = std::tuple<Suggestion::Kind, std::string, std::string, int>;
  // What tells two suggestions apart: kind and text ignoring case, and a column's table or
  // a routine's kind.
  Key key() const {
    return {kind, lower(), kind == Suggestion::Kind::column ? editortext::lowerCased(*table) : std::string(),
            kind == Suggestion::Kind::routine ? static_cast<int>(routineKind) : -1};
  }

  Suggestion make() const {
    if (made) return *made;
    switch (kind) {
      case Suggestion::Kind::keyword: return Suggestion::keyword(*text);
      case Suggestion::Kind::table: return Suggestion::table(*text);
      case Suggestion::Kind::column: return Suggestion::column(*text, *table);
      case Suggestion::Kind::routine: return Suggestion::routine(*text, routineKind);
      case Suggestion::Kind::builtin: return Suggestion::builtin(*text);
      // Snippets are added as whole suggestions, so `made` has already answered for them above.
      case Suggestion::Kind::snippet: break;
    }
    return Suggestion::keyword(*text);
  }
};

// Those whose text starts with the prefix, then those containing it (ignoring case, in the
// candidates' order), de-duplicated, the first `limit`; an empty prefix only de-duplicates.
// Stops once it has `limit`, so that a short list costs no pass over every name.
std::vector<Suggestion> ranked(const std::vector<Candidate>& candidates, std::string_view prefix,
                               std::size_t limit) {
  std::vector<Suggestion> out;
  // take() adds before it compares with the limit, so a limit of zero has to be handled here or
  // one entry would come out.
  if (limit == 0) return out;
  const std::string p = editortext::lowerCased(prefix);
  std::set<Candidate::Key> seen;
  // Returns true once the list is full. A duplicate adds nothing and does not count towards the
  // limit.
  auto take = [&](const Candidate& c) {
    if (seen.insert(c.key()).second) out.push_back(c.make());
    return out.size() >= limit;
  };
  // With the prefix "in" and the candidates JOIN, IN, INT, this pass gives IN and INT, and the
  // second adds JOIN, which only contains it.
  for (const auto& c : candidates)
    if (c.lower().starts_with(p) && take(c)) return out;
  // Any text starts with an empty prefix, so the first pass has already taken everything.
  if (p.empty()) return out;
  for (const auto& c : candidates) {
    const std::string& text = c.lower();
    if (!text.starts_with(p) && text.find(p) != std::string::npos && take(c)) return out;
  }
  return out;
}

}  // namespace

std::vector<Suggestion> CompletionProvider::rank(const std::vector<Suggestion>& suggestions, std::string_view prefix) {
  std::vector<Candidate> candidates;
  candidates.reserve(suggestions.size());
  for (const auto& s : suggestions) candidates.push_back(Candidate::of(s));
  // The input's size as limit cuts nothing off, since the result cannot be longer than the input.
  return ranked(candidates, prefix, suggestions.size());
}

// Matches the typed characters in order, gaps allowed, taking the earliest place for each: "sf" in
// "SELECT FROM" gives 0 and 7. Offsets count graphemes of the lower-cased candidate, not bytes or
// UTF-16 units.
std::vector<std::size_t> CompletionProvider::matchOffsets(std::string_view typed, std::string_view candidate) {
  const auto wanted = editortext::graphemes(editortext::lowerCased(unicode::toUTF16(typed)));
  const auto characters = editortext::graphemes(editortext::lowerCased(unicode::toUTF16(candidate)));
  if (wanted.empty()) return {};
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < characters.size() && offsets.size() < wanted.size(); ++i)
    if (characters[i] == wanted[offsets.size()]) offsets.push_back(i);
  // A partial match counts as none: "ts" in "SELECT" finds the T but no S after it, so the result
  // is empty, as it is for empty input.
  if (offsets.size() < wanted.size()) return {};
  return offsets;
}

// True for "Users", "2fa" and an empty name, false for "fa2". Capitals count because an engine
// such as PostgreSQL folds unquoted names to lower case. Bytes of non-ASCII letters fall outside
// the ranges, so those names are quoted too.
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
  return suggestions(script, utf16Cursor, CompletionNames(objects), columnsByTable, builtins, statements, rules,
                     std::numeric_limits<std::size_t>::max());
}

std::vector<Suggestion> CompletionProvider::suggestions(std::u16string_view script, std::size_t utf16Cursor,
                                                        const CompletionNames& names,
                                                        const ColumnMap& columnsByTable,
                                                        const std::vector<std::string>& builtins,
                                                        const std::vector<std::string>& statements,
                                                        const SQLLexerRules& rules, std::size_t limit) {
  const CaretReading reading(script, utf16Cursor, rules);
  if (!reading.inCode()) return {};
  // The whole statement is needed, not just the text before the caret: in "SELECT | FROM users",
  // with the caret at the bar, the table that supplies the columns is named after it.
  const std::u16string statement = statementAt(script, utf16Cursor, rules);
  const TokenPrefix token = reading.token();
  using Kind = Suggestion::Kind;
  std::vector<Candidate> candidates;
  // Stores the address of `table` in the candidates, so the caller's string must live until
  // ranked() returns. A table without an entry in the map adds nothing.
  auto addColumns = [&](const std::string& table) {
    if (const auto* columns = columnsOf(columnsByTable, table))
      for (const auto& name : *columns) {
        Candidate c = Candidate::of(Kind::column, name);
        c.table = &table;
        candidates.push_back(std::move(c));
      }
  };

  if (token.qualifier) {
    const auto aliases = aliasMap(statement, names, rules);
    const auto mapped = aliases.find(editortext::lowerCased(*token.qualifier));
    // With "FROM users u", "u" becomes users. A qualifier the statement does not define is tried
    // as a table name itself. This local copy is also what the candidates point at.
    const std::string table = mapped != aliases.end() ? mapped->second : *token.qualifier;
    addColumns(table);
    return ranked(candidates, token.prefix, limit);
  }

  if (const auto previous = reading.previousWord(token.prefix)) {
    // After one of these words the answer is tables alone, even if none matches: "FROM us" never
    // falls through to keywords.
    static const std::set<std::string> tableWords{"from", "join", "into", "update", "table", "view"};
    if (tableWords.contains(editortext::lowerCased(*previous))) {
      candidates.reserve(names.tables().size());
      for (const auto& name : names.tables()) candidates.push_back(Candidate::of(name, Kind::table));
      return ranked(candidates, token.prefix, limit);
    }
  }

  candidates.reserve(keywords().size() + statements.size() + snippets().size() + names.tables().size() +
                     names.routines().size() + builtins.size());
  // The order of these loops is the order of the result within each ranking pass, so a small limit
  // drops columns and built-ins before keywords.
  for (const auto& k : keywords()) candidates.push_back(Candidate::of(Kind::keyword, k));
  for (const auto& s : statements) candidates.push_back(Candidate::of(Kind::keyword, s));
  for (const auto& s : snippets()) candidates.push_back(Candidate::of(s));
  for (const auto& name : names.tables()) candidates.push_back(Candidate::of(name, Kind::table));
  for (const auto& name : names.routines()) candidates.push_back(Candidate::of(name, Kind::routine));
  for (const auto& b : builtins) candidates.push_back(Candidate::of(Kind::builtin, b));
  // A set, so that a table reached through several aliases adds its columns once. Its strings do
  // not move as it grows, and it lives until ranked() returns, which the column candidates depend
  // on.
  std::set<std::string> referenced;
  for (const auto& [alias, table] : aliasMap(statement, names, rules)) referenced.insert(table);
  for (const auto& table : referenced) addColumns(table);
  return ranked(candidates, token.prefix, limit);
}

}  // namespace orvel
