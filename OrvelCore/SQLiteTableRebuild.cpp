#include "OrvelCore/SQLiteTableRebuild.h"

#include <algorithm>
#include <string_view>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

// One piece of a CREATE TABLE text as SQLite reads it (the engine's lexer): a word, a
// quoted name, a literal, or one punctuation character; comments and blanks are skipped.
struct Piece {
  enum class Kind { word, quoted, string, punct } kind = Kind::punct;
  std::string text;
  std::size_t begin = 0, end = 0;
  int depth = 0;  // parentheses open around it ("(" and ")" count as outside)
};

// Whether a quoted run the lexer read ends with its closing quote: after the opening one,
// doubled quotes stand for one, so an odd run of quotes at the end closes it.
bool isClosed(std::string_view quoted) {
  if (quoted.size() < 2) return false;
  const char open = quoted.front();
  if (open == '[') return quoted.back() == ']';
  std::size_t run = 0;
  for (std::size_t i = quoted.size(); i > 1 && quoted[i - 1] == open; --i) ++run;
  return run % 2 == 1;
}

std::optional<std::vector<Piece>> pieces(const std::string& s) {
  using K = SQLLexeme::Kind;
  std::vector<Piece> out;
  int depth = 0;
  for (const SQLLexeme& lexeme : sqlLexemes(s, SQLLexerRules::forEngine(DriverID::sqlite))) {
    const std::string text = s.substr(lexeme.begin, lexeme.end - lexeme.begin);
    switch (lexeme.kind) {
      case K::blank:
      case K::comment: break;
      case K::word: out.push_back({Piece::Kind::word, text, lexeme.begin, lexeme.end, depth}); break;
      case K::quotedName:
      case K::literal: {
        const bool quoted = lexeme.kind == K::quotedName;
        const char first = text.front();
        // An unterminated quote: not ours to guess.
        if ((quoted || first == '\'') && !isClosed(text)) return std::nullopt;
        out.push_back({quoted ? Piece::Kind::quoted : Piece::Kind::string, text, lexeme.begin, lexeme.end, depth});
        break;
      }
      default: {
        if (text == ")") --depth;
        out.push_back({Piece::Kind::punct, text, lexeme.begin, lexeme.end, depth});
        if (text == "(") ++depth;
      }
    }
  }
  return out;
}

// The name a piece stands for: quotes taken off and doubled quotes undone.
std::string nameOf(const Piece& p) {
  if (p.kind != Piece::Kind::quoted) return p.text;
  const char close = p.text.front() == '[' ? ']' : p.text.front();
  std::string out;
  for (std::size_t i = 1; i + 1 < p.text.size(); ++i) {
    out += p.text[i];
    if (close != ']' && p.text[i] == close) ++i;
  }
  return out;
}

// SQLite compares names without regard to ASCII letter case.
bool sameName(const std::string& a, const std::string& b) { return upperASCII(a) == upperASCII(b); }

bool isWord(const Piece& p, const char* word) { return p.kind == Piece::Kind::word && upperASCII(p.text) == word; }
bool isPunct(const Piece& p, char c) { return p.kind == Piece::Kind::punct && p.text[0] == c; }
bool isName(const Piece& p) { return p.kind == Piece::Kind::word || p.kind == Piece::Kind::quoted; }

// Does "(a, b, ...)" at `at` name `names`, in order? `next` gets the piece after it.
bool namesAt(const std::vector<Piece>& ps, std::size_t at, std::size_t end, const std::vector<std::string>& names,
             std::size_t& next) {
  if (at >= end || !isPunct(ps[at], '(')) return false;
  std::size_t p = at + 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (p >= end || !isPunct(ps[p], ',')) return false;
      ++p;
    }
    if (p >= end || !isName(ps[p]) || !sameName(nameOf(ps[p]), names[i])) return false;
    ++p;
  }
  if (p >= end || !isPunct(ps[p], ')')) return false;
  next = p + 1;
  return true;
}

// Does "REFERENCES tbl [(cols)]" at `at` point where `key` does? `next` gets the piece after it.
bool pointsAt(const std::vector<Piece>& ps, std::size_t at, std::size_t end, const ForeignKeyDesign& key,
              std::size_t& next) {
  if (at + 1 >= end || !isWord(ps[at], "REFERENCES") || !isName(ps[at + 1])) return false;
  if (!sameName(nameOf(ps[at + 1]), key.referencedTable)) return false;
  const auto referenced = key.referencedColumns();
  if (at + 2 < end && isPunct(ps[at + 2], '(')) return namesAt(ps, at + 2, end, referenced, next);
  next = at + 2;
  // The parent's primary key.
  return std::all_of(referenced.begin(), referenced.end(), [](const std::string& c) { return c.empty(); });
}

// Where the actions and deferral of a "REFERENCES tbl [(cols)]" clause end, from `at` just
// after it: ON DELETE/UPDATE actions, MATCH and [NOT] DEFERRABLE [INITIALLY ...]. Their own
// words (the NULL of SET NULL, the DEFAULT of SET DEFAULT) are not the column's next
// constraint.
std::size_t foreignKeyClauseEnd(const std::vector<Piece>& ps, std::size_t at, std::size_t end) {
  auto word = [&](std::size_t i, const char* w) { return i < end && ps[i].depth == 1 && isWord(ps[i], w); };
  for (;;) {
    if (word(at, "ON") && (word(at + 1, "DELETE") || word(at + 1, "UPDATE"))) {
      at += 2;
      if (word(at, "SET") && (word(at + 1, "NULL") || word(at + 1, "DEFAULT"))) at += 2;
      else if (word(at, "NO") && word(at + 1, "ACTION")) at += 2;
      else if (word(at, "CASCADE") || word(at, "RESTRICT")) at += 1;
      continue;
    }
    if (word(at, "MATCH") && at + 1 < end && isName(ps[at + 1])) {
      at += 2;
      continue;
    }
    const std::size_t deferrable = word(at, "NOT") ? at + 1 : at;
    if (word(deferrable, "DEFERRABLE")) {
      at = deferrable + 1;
      if (word(at, "INITIALLY") && (word(at + 1, "DEFERRED") || word(at + 1, "IMMEDIATE"))) at += 2;
      continue;
    }
    return at;
  }
}

// Does the table's text number its rows with AUTOINCREMENT (and so keep a high-water mark
// in sqlite_sequence)?
bool countsWithAutoincrement(const std::string& body) {
  const auto read = pieces(body);
  return read && std::any_of(read->begin(), read->end(), [](const Piece& p) { return isWord(p, "AUTOINCREMENT"); });
}

// The name the table is made anew under, before it takes its own.
// The new table's name while it is built, as SQLite's own guide names it; the preview shows
// it, so it says what the table is.
std::string rebuildName(const std::string& table) { return "new_" + table; }

struct Edit {
  std::size_t begin, end;
  std::string text;
};

}  // namespace

std::optional<std::string> SQLiteTableRebuild::rewrittenBody(const std::string& createSQL,
                                                             const std::vector<ForeignKeyDesign>& drop,
                                                             const std::vector<std::string>& add) {
  const auto read = pieces(createSQL);
  if (!read) return std::nullopt;
  const auto& ps = *read;
  std::size_t open = 0;
  while (open < ps.size() && !(isPunct(ps[open], '(') && ps[open].depth == 0)) ++open;
  std::size_t close = open + 1;
  while (close < ps.size() && !(isPunct(ps[close], ')') && ps[close].depth == 0)) ++close;
  if (close >= ps.size()) return std::nullopt;

  // The column definitions and table constraints, as [first, last) piece ranges.
  std::vector<std::pair<std::size_t, std::size_t>> items;
  std::size_t start = open + 1;
  for (std::size_t i = open + 1; i <= close; ++i)
    if (i == close || (isPunct(ps[i], ',') && ps[i].depth == 1)) {
      if (i == start) return std::nullopt;
      items.emplace_back(start, i);
      start = i + 1;
    }

  std::vector<Edit> edits;
  std::vector<bool> removed(items.size(), false);
  for (const auto& key : drop) {
    bool found = false;
    for (std::size_t n = 0; n < items.size() && !found; ++n) {
      const auto [a, b] = items[n];
      if (removed[n]) continue;
      std::size_t f = a;
      if (isWord(ps[a], "CONSTRAINT") && a + 2 < b) f = a + 2;
      if (isWord(ps[f], "FOREIGN")) {
        // [CONSTRAINT name] FOREIGN KEY (cols) REFERENCES tbl [(cols)] ...
        std::size_t afterColumns = 0, next = 0;
        if (f + 1 < b && isWord(ps[f + 1], "KEY") && namesAt(ps, f + 2, b, key.columns(), afterColumns) &&
            pointsAt(ps, afterColumns, b, key, next))
          found = removed[n] = true;
        continue;
      }
      if (!key.moreColumns.empty()) continue;  // a column's own clause names one column
      if (isWord(ps[a], "PRIMARY") || isWord(ps[a], "UNIQUE") || isWord(ps[a], "CHECK") || f != a) continue;
      if (!isName(ps[a]) || !sameName(nameOf(ps[a]), key.column)) continue;
      // A column's own clause: [CONSTRAINT name] REFERENCES tbl [(col)] [ON ...] [[NOT] DEFERRABLE ...]
      for (std::size_t r = a + 1; r < b && !found; ++r) {
        std::size_t next = 0;
        if (ps[r].depth != 1 || !pointsAt(ps, r, b, key, next)) continue;
        std::size_t from = r >= a + 3 && isWord(ps[r - 2], "CONSTRAINT") && ps[r - 2].depth == 1 ? r - 2 : r;
        std::size_t to = foreignKeyClauseEnd(ps, next, b);
        static const char* const starters[] = {"CONSTRAINT", "PRIMARY", "NULL", "UNIQUE", "CHECK", "DEFAULT",
                                              "COLLATE", "REFERENCES", "GENERATED", "AS"};
        while (to < b) {
          const auto& p = ps[to];
          bool stops = p.depth == 1 && std::any_of(std::begin(starters), std::end(starters),
                                                   [&](const char* w) { return isWord(p, w); });
          if (p.depth == 1 && isWord(p, "NOT") && to + 1 < b && isWord(ps[to + 1], "NULL")) stops = true;
          if (stops) break;
          ++to;
        }
        edits.push_back({ps[from].begin, to < b ? ps[to].begin : ps[b - 1].end, ""});
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  if (std::all_of(removed.begin(), removed.end(), [](bool r) { return r; })) return std::nullopt;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (!removed[n]) continue;
    const auto [a, b] = items[n];
    // With the comma before it, or (the first item) the one after it.
    if (n > 0) edits.push_back({ps[a - 1].begin, ps[b - 1].end, ""});
    else edits.push_back({ps[a].begin, ps[b].end, ""});
  }
  std::string added;
  for (const auto& clause : add) added += ",\n  " + clause;
  if (!added.empty()) edits.push_back({ps[items.back().second - 1].end, ps[items.back().second - 1].end, added});

  std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.begin > y.begin; });
  std::string text = createSQL;
  for (const auto& e : edits) text.replace(e.begin, e.end - e.begin, e.text);
  return text.substr(ps[open].begin);
}

std::vector<std::string> SQLiteTableRebuild::statements(const TableDesign& design, const std::string& body,
                                                        const SQLDialect& dialect) {
  const std::string table = dialect.qualifiedName(TableRef{design.database, design.name});
  const std::string rebuilt = dialect.qualifiedName(TableRef{design.database, rebuildName(design.name)});
  std::vector<std::string> out{
      "PRAGMA legacy_alter_table = ON",
      "CREATE TABLE " + rebuilt + " " + body,
      "INSERT INTO " + rebuilt + " SELECT * FROM " + table,
  };
  if (countsWithAutoincrement(body)) {
    // The copy marks the new table's sequence at its highest row, which is lower than the
    // old mark when the last rows were deleted: the old table's mark is carried over (and
    // goes with the rename), so that no id is given twice.
    const std::string sequence = dialect.qualifiedName(TableRef{design.database, "sqlite_sequence"});
    const std::string rebuiltName = dialect.stringLiteral(rebuildName(design.name));
    out.push_back("DELETE FROM " + sequence + " WHERE name = " + rebuiltName);
    out.push_back("INSERT INTO " + sequence + " (name, seq) SELECT " + rebuiltName + ", seq FROM " + sequence +
                  " WHERE name = " + dialect.stringLiteral(design.name));
  }
  out.insert(out.end(), {
                            "DROP TABLE " + table,
                            "ALTER TABLE " + rebuilt + " RENAME TO " + dialect.quoteIdentifier(design.name),
                            "PRAGMA legacy_alter_table = OFF",
                        });
  out.insert(out.end(), design.dependentDefinitions.begin(), design.dependentDefinitions.end());
  return out;
}

}  // namespace orvel
