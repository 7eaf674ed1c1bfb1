#include "OrvelCore/SQLiteTableRebuild.h"

#include <algorithm>
#include <cctype>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

// One piece of a CREATE TABLE text as SQLite reads it: a word, a quoted name, a string,
// or one punctuation character; comments and blanks are skipped.
struct Piece {
  enum class Kind { word, quoted, string, punct } kind = Kind::punct;
  std::string text;
  std::size_t begin = 0, end = 0;
  int depth = 0;  // parentheses open around it ("(" and ")" count as outside)
};

std::optional<std::vector<Piece>> pieces(const std::string& s) {
  std::vector<Piece> out;
  int depth = 0;
  std::size_t i = 0;
  auto isWordByte = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; };
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      i = s.find('\n', i);
      if (i == std::string::npos) i = s.size();
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      auto end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::size_t j = i + 1;
      for (;;) {
        j = s.find(close, j);
        if (j == std::string::npos) return std::nullopt;  // an unterminated quote: not ours to guess
        if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
          j += 2;
          continue;
        }
        break;
      }
      out.push_back({c == '\'' ? Piece::Kind::string : Piece::Kind::quoted, s.substr(i, j + 1 - i), i, j + 1, depth});
      i = j + 1;
    } else if (isWordByte(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < s.size() && isWordByte(static_cast<unsigned char>(s[j]))) ++j;
      out.push_back({Piece::Kind::word, s.substr(i, j - i), i, j, depth});
      i = j;
    } else {
      if (c == ')') --depth;
      out.push_back({Piece::Kind::punct, std::string(1, c), i, i + 1, depth});
      if (c == '(') ++depth;
      ++i;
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

// Does "REFERENCES tbl [(col)]" at `at` point where `key` does? `next` gets the piece after it.
bool pointsAt(const std::vector<Piece>& ps, std::size_t at, std::size_t end, const ForeignKeyDesign& key,
              std::size_t& next) {
  if (at + 1 >= end || !isWord(ps[at], "REFERENCES") || !isName(ps[at + 1])) return false;
  if (!sameName(nameOf(ps[at + 1]), key.referencedTable)) return false;
  if (at + 2 < end && isPunct(ps[at + 2], '(')) {
    if (at + 4 >= end || !isName(ps[at + 3]) || !isPunct(ps[at + 4], ')')) return false;  // several columns
    next = at + 5;
    return sameName(nameOf(ps[at + 3]), key.referencedColumn);
  }
  next = at + 2;
  return key.referencedColumn.empty();  // the parent's primary key
}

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
        // [CONSTRAINT name] FOREIGN KEY (col) REFERENCES tbl [(col)] ...
        std::size_t next = 0;
        if (f + 5 < b && isWord(ps[f + 1], "KEY") && isPunct(ps[f + 2], '(') && isName(ps[f + 3]) &&
            isPunct(ps[f + 4], ')') && sameName(nameOf(ps[f + 3]), key.column) && pointsAt(ps, f + 5, b, key, next))
          found = removed[n] = true;
        continue;
      }
      if (isWord(ps[a], "PRIMARY") || isWord(ps[a], "UNIQUE") || isWord(ps[a], "CHECK") || f != a) continue;
      if (!isName(ps[a]) || !sameName(nameOf(ps[a]), key.column)) continue;
      // A column's own clause: [CONSTRAINT name] REFERENCES tbl [(col)] [ON ...] [[NOT] DEFERRABLE ...]
      for (std::size_t r = a + 1; r < b && !found; ++r) {
        std::size_t next = 0;
        if (ps[r].depth != 1 || !pointsAt(ps, r, b, key, next)) continue;
        std::size_t from = r >= a + 3 && isWord(ps[r - 2], "CONSTRAINT") && ps[r - 2].depth == 1 ? r - 2 : r;
        std::size_t to = next;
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
  // The new table's name while it is built, as SQLite's own guide names it; the preview
  // shows it, so it says what the table is.
  const std::string rebuilt = dialect.qualifiedName(TableRef{design.database, "new_" + design.name});
  std::vector<std::string> out{
      "PRAGMA legacy_alter_table = ON",
      "CREATE TABLE " + rebuilt + " " + body,
      "INSERT INTO " + rebuilt + " SELECT * FROM " + table,
      "DROP TABLE " + table,
      "ALTER TABLE " + rebuilt + " RENAME TO " + dialect.quoteIdentifier(design.name),
      "PRAGMA legacy_alter_table = OFF",
  };
  out.insert(out.end(), design.dependentDefinitions.begin(), design.dependentDefinitions.end());
  return out;
}

}  // namespace orvel
