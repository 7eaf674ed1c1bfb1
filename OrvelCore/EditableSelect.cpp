#include "OrvelCore/EditableSelect.h"

#include <algorithm>
#include <map>
#include <vector>

namespace orvel {

namespace {

using Kind = SQLLexeme::Kind;

// One piece of the text that is not blank or comment, with the name a quoted one stands for.
struct Piece {
  Kind kind = Kind::word;
  std::string text;    // a word upper-cased; a quoted name unquoted; else as written
  std::string raw;     // as written
  bool spaceBefore = false;  // a blank or a comment stands between it and the piece before
};

bool is(const Piece& p, Kind kind, std::string_view text) { return p.kind == kind && p.text == text; }
bool isWord(const Piece& p, std::string_view word) { return is(p, Kind::word, word); }
bool isSymbol(const Piece& p, std::string_view symbol) { return is(p, Kind::symbol, symbol); }

// A quoted name as the token reads it ("a""b", `a``b`, [a]]b]), its quotes taken off.
std::string unquoted(const std::string& quoted) {
  if (quoted.size() < 2) return quoted;
  const char open = quoted.front();
  const char close = open == '[' ? ']' : open;
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] == close && quoted[i + 1] == close && i + 2 < quoted.size()) ++i;
  }
  return out;
}

// The pieces of one statement, or none when the text holds more (or a client command).
std::optional<std::vector<Piece>> pieces(std::string_view sql, const SQLLexerRules& rules) {
  const SQLReading reading = sqlReading(sql, rules);
  std::map<std::size_t, const SQLToken*> tokenAt;
  for (const auto& token : reading.tokens) tokenAt[token.offset] = &token;
  std::vector<Piece> out;
  bool ended = false, space = false;
  for (const auto& lexeme : sqlLexemes(sql, rules)) {
    if (lexeme.kind == Kind::blank || lexeme.kind == Kind::comment) {
      space = true;
      continue;
    }
    if (lexeme.kind == Kind::delimiterCommand || lexeme.kind == Kind::codeOpen || lexeme.kind == Kind::codeClose)
      return std::nullopt;
    if (lexeme.kind == Kind::delimiter) {
      ended = true;
      continue;
    }
    if (ended) return std::nullopt;  // code after the statement's end: more than one statement
    Piece piece{lexeme.kind, std::string(sql.substr(lexeme.begin, lexeme.end - lexeme.begin)), {}, space};
    piece.raw = piece.text;
    if (lexeme.kind == Kind::word) {
      piece.text = upperASCII(piece.text);
    } else if (lexeme.kind == Kind::quotedName) {
      const auto token = tokenAt.find(lexeme.begin);
      piece.text = unquoted(token != tokenAt.end() ? token->second->text : piece.text);
    }
    out.push_back(std::move(piece));
    space = false;
  }
  // Where no ";" ends a statement (MariaDB's sql_mode ORACLE), one that would still holds more.
  for (const auto& other : reading.asStatements)
    if (std::count_if(other.spans.begin(), other.spans.end(), [](const auto& span) { return span.hasCode; }) > 1)
      return std::nullopt;
  return out;
}

struct Shape {
  std::vector<Piece> all;
  std::size_t from = 0;  // index of FROM
  std::vector<std::string> parts;  // of the table's name, unquoted
  std::string table;               // as written, its outer quotes trimmed
};

std::optional<Shape> shape(std::string_view sql, const SQLLexerRules& rules) {
  auto read = pieces(sql, rules);
  if (!read || read->empty() || !isWord(read->front(), "SELECT")) return std::nullopt;
  Shape s;
  s.all = std::move(*read);
  const auto& p = s.all;
  const auto from = std::find_if(p.begin(), p.end(), [](const Piece& x) { return isWord(x, "FROM"); });
  if (from == p.end()) return std::nullopt;
  s.from = static_cast<std::size_t>(from - p.begin());
  for (const auto& x : p)
    if (isWord(x, "UNION") || isWord(x, "EXCEPT") || isWord(x, "INTERSECT")) return std::nullopt;
  for (std::size_t i = 1; i < s.from; ++i)
    if (isSymbol(p[i], "(") || isWord(p[i], "DISTINCT")) return std::nullopt;

  static const char* const clauses[] = {"WHERE", "ORDER", "GROUP", "LIMIT", "HAVING", "UNION", "WINDOW", "OFFSET"};
  std::size_t end = s.from + 1;
  while (end < p.size() && std::none_of(std::begin(clauses), std::end(clauses),
                                        [&](const char* c) { return isWord(p[end], c); }))
    ++end;
  if (end == s.from + 1) return std::nullopt;
  for (std::size_t i = s.from + 1; i < end; ++i)
    if (isSymbol(p[i], ",") || isSymbol(p[i], "(") || isWord(p[i], "JOIN")) return std::nullopt;

  // The name: words (the lexer keeps a dotted name in one) and quoted names with nothing
  // between them; [name] also where the engine's rules do not quote with brackets.
  std::size_t i = s.from + 1;
  while (i < end && (i == s.from + 1 || !p[i].spaceBefore)) {
    if (p[i].kind == Kind::word) {
      std::size_t at = 0;
      while (at <= p[i].raw.size()) {
        std::size_t dot = p[i].raw.find('.', at);
        if (dot == std::string::npos) dot = p[i].raw.size();
        if (dot > at) s.parts.push_back(p[i].raw.substr(at, dot - at));
        at = dot + 1;
      }
      s.table += p[i].raw;
      ++i;
    } else if (p[i].kind == Kind::quotedName) {
      s.parts.push_back(p[i].text);
      s.table += p[i].raw;
      ++i;
    } else if (i + 2 < end && isSymbol(p[i], "[") && p[i + 1].kind == Kind::word && isSymbol(p[i + 2], "]") &&
               !p[i + 1].spaceBefore && !p[i + 2].spaceBefore) {
      s.parts.push_back(p[i + 1].raw);
      s.table += "[" + p[i + 1].raw + "]";
      i += 3;
    } else {
      break;
    }
  }
  if (i == s.from + 2 && s.parts.size() == 1) {
    s.table = s.parts.front();
  } else {
    auto quote = [](char c) { return c == '"' || c == '`' || c == '[' || c == ']'; };
    while (!s.table.empty() && quote(s.table.front())) s.table.erase(0, 1);
    while (!s.table.empty() && quote(s.table.back())) s.table.pop_back();
  }
  if (s.table.empty() || std::any_of(s.parts.begin(), s.parts.end(), [](const auto& x) { return x.empty(); }))
    return std::nullopt;
  return s;
}

}  // namespace

std::optional<std::string> EditableSelect::baseTable(std::string_view sql, const SQLLexerRules& rules) {
  auto s = shape(sql, rules);
  if (!s) return std::nullopt;
  return s->table;
}

namespace {

std::optional<Shape> editableShape(std::string_view sql, const SQLLexerRules& rules) {
  auto s = shape(sql, rules);
  if (!s) return std::nullopt;
  // Each item of the select list is one unbroken run of pieces: a star, a name, t.name.
  std::size_t count = 0;
  for (std::size_t i = 1; i <= s->from; ++i) {
    const Piece& piece = s->all[i];
    if (i == s->from || isSymbol(piece, ",")) {
      if (count == 0) return std::nullopt;
      count = 0;
      continue;
    }
    if (count > 0 && piece.spaceBefore) return std::nullopt;
    if (piece.kind == Kind::quotedName && piece.text.empty()) return std::nullopt;
    ++count;
  }
  return s;
}

}  // namespace

std::optional<std::string> EditableSelect::editableTable(std::string_view sql, const SQLLexerRules& rules) {
  auto s = editableShape(sql, rules);
  if (!s) return std::nullopt;
  return s->table;
}

std::optional<std::vector<std::string>> EditableSelect::editableTableName(std::string_view sql,
                                                                          const SQLLexerRules& rules) {
  auto s = editableShape(sql, rules);
  if (!s) return std::nullopt;
  return s->parts;
}

bool EditableSelect::selectsStar(std::string_view sql, const SQLLexerRules& rules) {
  auto read = pieces(sql, rules);
  return read && read->size() >= 3 && isWord((*read)[0], "SELECT") && isSymbol((*read)[1], "*") &&
         isWord((*read)[2], "FROM");
}

}  // namespace orvel
