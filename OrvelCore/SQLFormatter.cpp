#include "OrvelCore/SQLFormatter.h"

#include <optional>
#include <unordered_set>

#include "OrvelCore/SQLTokenStream.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

using WordSet = std::unordered_set<std::string>;
using K = SQLLexeme::Kind;

const WordSet& newlineBefore() {
  static const WordSet words{"SELECT", "FROM",   "WHERE",  "GROUP",  "ORDER",     "HAVING",
                             "LIMIT",  "OFFSET", "UNION",  "INSERT", "UPDATE",    "DELETE",
                             "SET",    "VALUES", "JOIN",   "INNER",  "LEFT",      "RIGHT",
                             "FULL",   "CROSS",  "ON",     "RETURNING", "WITH"};
  return words;
}

const WordSet& uppercaseKeywords() {
  static const WordSet words = [] {
    WordSet all = newlineBefore();
    for (const char* w : {"AND", "OR", "NOT", "AS", "IN", "IS", "NULL", "LIKE", "BETWEEN", "DISTINCT", "INTO",
                          "CREATE", "ALTER", "DROP", "TABLE", "VIEW", "INDEX", "BY", "ASC", "DESC", "OUTER"})
      all.insert(w);
    return all;
  }();
  return words;
}

const WordSet& tightOperators() {
  static const WordSet words{"::", "->", "->>", "#>", "#>>"};
  return words;
}

const WordSet& joinQualifiers() {
  static const WordSet words{"LEFT", "RIGHT", "INNER", "FULL", "CROSS", "OUTER"};
  return words;
}

std::string_view textOf(std::string_view sql, std::size_t begin, std::size_t end) {
  return sql.substr(begin, end - begin);
}

bool isLineComment(std::string_view text) { return !text.starts_with("/*"); }

class Layout {
 public:
  Layout(std::string_view sql, const SQLLexerRules& rules) : sql_(sql), rules_(rules), read_(sqlPieces(sql, rules)) {}

  std::string run() {
    const auto& pieces = read_.pieces;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const SQLPiece& piece = pieces[p];
      switch (piece.kind) {
        case SQLPiece::Kind::delimiterCommand: command(piece); break;
        case SQLPiece::Kind::comment: comment(piece); break;
        case SQLPiece::Kind::code: code(piece); break;
      }
    }
    return out_;
  }

 private:
  const SQLLexeme& lexeme(std::size_t k) const { return read_.lexemes[k]; }
  std::string_view text(const SQLPiece& piece) const { return textOf(sql_, piece.begin, piece.end); }
  std::string_view text(const SQLLexeme& l) const { return textOf(sql_, l.begin, l.end); }
  bool isSymbol(const SQLPiece& piece, std::string_view symbol) const {
    return piece.firstLexeme == piece.lastLexeme && lexeme(piece.firstLexeme).kind == K::symbol && text(piece) == symbol;
  }
  // The upper-case form of a piece's leading word, for the keyword tables.
  std::string upper(const SQLPiece& piece) const {
    const SQLLexeme& first = lexeme(piece.firstLexeme);
    return first.kind == K::word ? upperASCII(text(first)) : std::string();
  }
  bool lineStart() const { return out_.empty() || pendingBreak_.has_value(); }
  // Only blanks stand between the source's last line end and `at`.
  bool startsItsLine(std::size_t at) const {
    while (at > 0 && (sql_[at - 1] == ' ' || sql_[at - 1] == '\t')) --at;
    return at == 0 || sql_[at - 1] == '\n' || sql_[at - 1] == '\r';
  }
  static int indentOf(int depth) { return depth > 0 ? depth : 0; }

  // Writes what goes before a piece: the pending line break, or a space when `space`.
  void lead(bool space) {
    if (pendingBreak_) {
      if (!out_.empty()) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(*pendingBreak_) * 4, ' ');
      }
      pendingBreak_.reset();
    } else if (space && !out_.empty()) {
      out_ += ' ';
    }
  }

  void command(const SQLPiece& piece) {
    // The client reads it where a line starts, and the whole line is its own.
    if (!out_.empty()) pendingBreak_ = 0;
    lead(false);
    std::string_view line = text(piece);
    line = line.substr(0, line.find_last_not_of(" \t\r\f\v") + 1);
    out_ += line;
    pendingBreak_ = 0;
    depth_ = 0;
    afterScriptDelimiter_ = false;
    previous_ = {};
  }

  void comment(const SQLPiece& piece) {
    const std::string_view body = text(piece);
    breakAfterScriptDelimiter(std::string());
    // The command-line client skips a line that starts with "--" where no statement is
    // pending, whether or not the server reads it as a comment ("---" it does not): such a
    // line stays a line of its own.
    if (rules_.delimiterCommand && body.starts_with("--") && startsItsLine(piece.begin) && !out_.empty())
      pendingBreak_ = 0;
    lead(!previousOpen_);
    // An unclosed comment stays unclosed: the server refuses the text, and closed it would run.
    out_ += body;
    // A line comment runs to its line's end: whatever follows starts a new line.
    if (isLineComment(body)) pendingBreak_ = indentOf(depth_);
    previous_ = std::string(body);
    previousUpper_.clear();
    previousOpen_ = false;
  }

  // After a statement that the delimiter of a DELIMITER line ended, the next starts its
  // own line; but a word DELIMITER there would turn into the client's command.
  void breakAfterScriptDelimiter(const std::string& upperWord) {
    if (!afterScriptDelimiter_) return;
    afterScriptDelimiter_ = false;
    if (upperWord != "DELIMITER") pendingBreak_ = 0;
  }

  void code(const SQLPiece& piece) {
    const std::string word = upper(piece);
    const std::string_view body = text(piece);
    breakAfterScriptDelimiter(word);
    const bool single = piece.firstLexeme == piece.lastLexeme;
    const SQLLexeme& first = lexeme(piece.firstLexeme);
    const bool mustSpace = !piece.mayTouch;
    if (isSymbol(piece, ",")) {
      lead(mustSpace);
      out_ += ',';
      pendingBreak_ = depth_ > 0 ? depth_ : depth_ == 0 ? 1 : 0;
      remember(piece, word);
      return;
    }
    const bool keyword = single && uppercaseKeywords().contains(word) && sqlWordIgnoresCase(word, rules_);
    if (keyword && newlineBefore().contains(word) && !lineStart() && !previousOpensCode_ &&
        !(word == "JOIN" && joinQualifiers().contains(previousUpper_)))
      pendingBreak_ = indentOf(depth_);
    // PostgreSQL joins two strings into one only across a line break: it stays.
    const bool literal = first.kind == K::literal;
    if (literal && previousLiteral_ && sql_.substr(previousCodeEnd_, piece.begin - previousCodeEnd_).find('\n') !=
                                           std::string_view::npos)
      pendingBreak_ = indentOf(depth_);
    if (isSymbol(piece, "(")) {
      lead(mustSpace || (!previous_.empty() && !previousOpen_ && uppercaseKeywords().contains(previousUpper_)));
    } else if (isSymbol(piece, ")")) {
      lead(mustSpace);
    } else {
      const bool endsStatement = first.kind == K::delimiter || isSymbol(piece, ";");
      const bool tight = tightOperators().contains(previous_) || tightOperators().contains(std::string(body));
      lead(mustSpace || !(previousOpen_ || endsStatement || tight));
    }
    if (keyword) {
      out_ += word;
    } else if (first.kind == K::word && uppercaseKeywords().contains(word) && sqlWordIgnoresCase(word, rules_)) {
      out_ += word;  // a keyword that leads a run: IN'x'
      out_ += body.substr(text(first).size());
    } else {
      out_ += body;
    }
    for (std::size_t k = piece.firstLexeme; k <= piece.lastLexeme; ++k) {
      if (lexeme(k).kind != K::symbol) continue;
      if (text(lexeme(k)) == "(") ++depth_;
      if (text(lexeme(k)) == ")") --depth_;
    }
    if (first.kind == K::delimiter && body != ";") {
      afterScriptDelimiter_ = true;
      depth_ = 0;
    }
    remember(piece, word);
  }

  void remember(const SQLPiece& piece, const std::string& word) {
    const SQLLexeme& last = lexeme(piece.lastLexeme);
    previousLiteral_ = last.kind == K::literal;
    previousOpensCode_ = last.kind == K::codeOpen;
    previousCodeEnd_ = piece.end;
    previous_ = std::string(text(piece));
    previousUpper_ = word;
    previousOpen_ = lexeme(piece.lastLexeme).kind == K::symbol && text(lexeme(piece.lastLexeme)) == "(";
  }

  std::string_view sql_;
  const SQLLexerRules& rules_;
  SQLPieces read_;
  std::string out_;
  std::optional<int> pendingBreak_;
  int depth_ = 0;
  std::string previous_;
  std::string previousUpper_;
  bool previousOpen_ = false;
  bool previousLiteral_ = false;    // the last code piece ends in a literal
  bool previousOpensCode_ = false;  // ... in the /*!version of an executable comment
  std::size_t previousCodeEnd_ = 0;
  bool afterScriptDelimiter_ = false;
};

}  // namespace

SQLLexerRules SQLFormatter::editorRules() {
  SQLLexerRules rules = SQLLexerRules::forEngine(std::nullopt);
  rules.delimiterCommand = true;
  return rules;
}

std::string SQLFormatter::layOut(std::string_view sql, const SQLLexerRules& rules) { return Layout(sql, rules).run(); }

namespace {

// `readings` holds every reading, `rules` among them; none: `rules` alone.
bool readsAlikeEveryWay(std::string_view a, std::string_view b, const SQLLexerRules& rules,
                        const std::vector<SQLLexerRules>& readings) {
  if (readings.empty()) return sqlReadsAlike(a, b, rules);
  for (const SQLLexerRules& reading : readings)
    if (!sqlReadsAlike(a, b, reading)) return false;
  return true;
}

}  // namespace

std::u16string SQLFormatter::format(std::u16string_view sql, const SQLLexerRules& rules,
                                    const std::vector<SQLLexerRules>& readings) {
  const std::string text = unicode::toUTF8(sql);
  const std::string out = layOut(text, rules);
  // The guard: the laid-out text reads as the same tokens, in every reading, and lays out
  // to itself.
  if (!readsAlikeEveryWay(text, out, rules, readings) || layOut(out, rules) != out) return std::u16string(sql);
  return unicode::toUTF16(out);
}

std::u16string SQLFormatter::formatPart(std::u16string_view text, TextRange part, const SQLLexerRules& rules,
                                        const std::vector<SQLLexerRules>& readings) {
  const std::u16string selected(text.substr(part.location, part.length));
  const std::u16string before(text.substr(0, part.location));
  const std::string delimiter = rules.delimiterCommand ? sqlDelimiterAtEnd(unicode::toUTF8(before), rules) : "";
  std::u16string formatted;
  if (delimiter.empty()) {
    formatted = format(selected, rules, readings);
  } else {
    // Laid out below the same DELIMITER line, which is then taken off again.
    const std::u16string line = u"DELIMITER " + unicode::toUTF16(delimiter) + u"\n";
    const std::u16string out = format(line + selected, rules, readings);
    formatted = out.starts_with(line) ? out.substr(line.size()) : selected;
  }
  if (formatted == selected) return selected;
  // In its place, the part must leave the whole text reading as it did.
  const std::u16string after(text.substr(part.end()));
  if (!readsAlikeEveryWay(unicode::toUTF8(text), unicode::toUTF8(before + formatted + after), rules, readings))
    return selected;
  return formatted;
}

std::vector<std::u16string> SQLFormatter::tokenize(std::u16string_view sql, const SQLLexerRules& rules) {
  const std::string text = unicode::toUTF8(sql);
  std::vector<std::u16string> tokens;
  for (const SQLPiece& piece : sqlPieces(text, rules).pieces)
    tokens.push_back(unicode::toUTF16(textOf(text, piece.begin, piece.end)));
  return tokens;
}

}  // namespace orvel
