#include "OrvelCore/SQLLexer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvel {

SQLLexerRules SQLLexerRules::forEngine(std::optional<DriverID> engine) {
  SQLLexerRules rules;
  if (!engine) return rules;
  rules.dollarQuotes = false;
  rules.backtickIdentifiers = false;
  switch (*engine) {
    case DriverID::postgres:
      rules.dollarQuotes = true;
      rules.dollarTagDigitFirst = false;
      rules.escapeStrings = true;
      rules.nestedComments = true;
      rules.lineCommentEndsAtCR = true;
      rules.routineBodies = true;
      rules.atomicBodiesOnly = true;
      break;
    case DriverID::mysql:
      rules.backslashEscapes = true;
      rules.hashComments = true;
      rules.dashCommentNeedsBlank = true;
      rules.executableComments = true;
      rules.backtickIdentifiers = true;
      rules.routineBodies = true;
      break;
    case DriverID::sqlserver:
      rules.bracketIdentifiers = true;
      rules.doubledBracketEscapes = true;
      rules.nestedComments = true;
      rules.lineCommentEndsAtCR = true;
      rules.routineBodies = true;
      break;
    case DriverID::sqlite:
      rules.bracketIdentifiers = true;
      rules.backtickIdentifiers = true;
      rules.triggerBodies = true;
      rules.sqliteParameters = true;
      break;
    default: break;
  }
  return rules;
}

std::string upperASCII(std::string_view word) {
  std::string out(word);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// Decodes one scalar at `i` (advancing it); invalid bytes read as themselves.
UChar32 nextScalar(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), index, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(index);
  return c < 0 ? 0xFFFD : c;
}

bool isWordChar(UChar32 c) { return c == '_' || c == '.' || u_isalnum(c); }
// Bytes that may stand inside a name, so that a "$" after them continues it (a$b$ is a name).
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isTagStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isTagChar(char c) { return isTagStart(c) || (c >= '0' && c <= '9'); }

// SQLite's own test for the end of a CREATE TRIGGER: a ";" inside BEGIN .. END does not
// end the statement. The states and moves of the engine's statement-completeness check.
class TriggerTracker {
 public:
  enum Token { semi, other, explain, create, temp, trigger, end };
  // Whether a ";" read now ends the statement.
  bool semicolonEnds() const { return state_ != kTrigger && state_ != kSemi; }
  void feed(Token token) {
    static constexpr int moves[8][7] = {
        // semi other explain create temp trigger end
        {1, 2, 3, 4, 2, 2, 2},  // invalid
        {1, 2, 3, 4, 2, 2, 2},  // start
        {1, 2, 2, 2, 2, 2, 2},  // normal
        {1, 3, 2, 4, 2, 2, 2},  // explain
        {1, 2, 2, 2, 4, 5, 2},  // create
        {6, 5, 5, 5, 5, 5, 5},  // trigger
        {6, 5, 5, 5, 5, 5, 7},  // semi (inside a trigger body)
        {1, 5, 5, 5, 5, 5, 5},  // end
    };
    state_ = moves[state_][token];
  }
  static Token wordToken(std::string_view word) {
    const std::string upper = upperASCII(word);
    if (upper == "EXPLAIN") return explain;
    if (upper == "CREATE") return create;
    if (upper == "TEMP" || upper == "TEMPORARY") return temp;
    if (upper == "TRIGGER") return trigger;
    if (upper == "END") return end;
    return other;
  }

 private:
  static constexpr int kTrigger = 5, kSemi = 6;
  int state_ = 1;
};

// A trigger, procedure, function or event written with a compound body (MySQL and
// MariaDB without a DELIMITER command, PostgreSQL's BEGIN ATOMIC, SQL Server's BEGIN ..
// END) holds semicolons of its own, and so does MariaDB's BEGIN NOT ATOMIC .. END. Inside
// such a CREATE, BEGIN and CASE open a block and END closes one (END IF, END LOOP, END
// WHILE, END REPEAT and END FOR close blocks that were never counted); a ";" inside a
// block does not end the statement. On PostgreSQL only BEGIN ATOMIC opens a body.
class RoutineTracker {
 public:
  explicit RoutineTracker(bool atomicBodiesOnly = false) : atomicOnly_(atomicBodiesOnly) {}
  bool semicolonEnds() const { return depth_ == 0; }
  // Whether later words of the statement can still matter.
  bool listening() const { return kind_ != Kind::other; }
  void reset() { *this = RoutineTracker(atomicOnly_); }
  // One unquoted word of the statement, upper-cased; `nextWord` gives the word after it.
  template <typename NextWord>
  void feed(const std::string& word, const NextWord& nextWord) {
    ++words_;
    switch (kind_) {
      case Kind::start:
        // MariaDB's BEGIN NOT ATOMIC .. END is a compound statement of its own.
        if (!atomicOnly_ && word == "BEGIN" && nextWord() == "NOT") {
          kind_ = Kind::routine;
          depth_ = 1;
          return;
        }
        kind_ = word == "CREATE" ? Kind::create : Kind::other;
        return;
      case Kind::create:
        // CREATE [OR REPLACE] [DEFINER = user] [AGGREGATE] PROCEDURE ..., decided by the
        // first object kind named.
        if (word == "TRIGGER" || word == "PROCEDURE" || word == "FUNCTION" || word == "EVENT" || word == "PROC")
          kind_ = Kind::routine;
        else if (words_ > 8 || isOtherObjectKind(word))
          kind_ = Kind::other;
        return;
      case Kind::routine:
        if (closingCase_) {
          closingCase_ = false;  // the CASE of END CASE opens nothing
        } else if ((word == "BEGIN" && (!atomicOnly_ || nextWord() == "ATOMIC")) || (word == "CASE" && (!atomicOnly_ || depth_ > 0))) {
          // PostgreSQL reads BEGIN without ATOMIC as the start of a transaction, and a
          // CASE outside a body as an expression whose END the body would miss.
          ++depth_;
        } else if (word == "END" && depth_ > 0) {
          const std::string next = nextWord();
          closingCase_ = next == "CASE";
          if (next != "IF" && next != "LOOP" && next != "WHILE" && next != "REPEAT" && next != "FOR") --depth_;
        }
        return;
      case Kind::other: return;
    }
  }

 private:
  enum class Kind { start, create, routine, other };
  static bool isOtherObjectKind(const std::string& word) {
    for (const char* kind : {"TABLE", "VIEW", "INDEX", "UNIQUE", "DATABASE", "SCHEMA", "USER", "ROLE", "SEQUENCE",
                             "TYPE", "DOMAIN", "EXTENSION", "SERVER", "RULE", "POLICY", "MATERIALIZED", "LOGIN"})
      if (word == kind) return true;
    return false;
  }
  bool atomicOnly_ = false;
  Kind kind_ = Kind::start;
  int words_ = 0;
  int depth_ = 0;
  bool closingCase_ = false;
};

class Lexer {
 public:
  Lexer(std::string_view s, const SQLLexerRules& rules) : s_(s), rules_(rules), routine_(rules.atomicBodiesOnly) {}

  void run() {
    const std::size_t n = s_.size();
    while (i_ < n) {
      const std::size_t start = i_;
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '"' || (c == '`' && rules_.backtickIdentifiers) || (c == '[' && rules_.bracketIdentifiers)) {
        skipQuoted(c == '[' ? ']' : c, c == '"' && rules_.backslashEscapes,
                   c != '[' || rules_.doubledBracketEscapes);
        code(TriggerTracker::other);
        word(start, true);
      } else if (c == '\'') {
        skipQuoted('\'', rules_.backslashEscapes, true);
        code(TriggerTracker::other);
      } else if (startsLineComment()) {
        skipLineComment();
      } else if (c == '/' && at(i_ + 1) == '*') {
        skipBlockComment();
      } else if (inExecutableComment_ && c == '*' && at(i_ + 1) == '/') {
        inExecutableComment_ = false;  // the end of /*! .. */: its text was read as code
        i_ += 2;
      } else if (rules_.sqliteParameters && (c == ':' || c == '$' || c == '@' || c == '#')) {
        skipSQLiteParameter();
        code(TriggerTracker::other);
      } else if (c == '$' && rules_.dollarQuotes && startsDollarQuote()) {
        skipDollarQuoted();
        code(TriggerTracker::other);
      } else if (c == ';') {
        if (rules_.routineBodies && !routine_.semicolonEnds()) {
          ++i_;
          continue;
        }
        routine_.reset();
        if (rules_.triggerBodies && !trigger_.semicolonEnds()) {
          trigger_.feed(TriggerTracker::semi);
          ++i_;
          continue;
        }
        trigger_.feed(TriggerTracker::semi);
        closeSpan(i_, true);
        ++statement_;
        ++i_;
        spanStart_ = i_;
      } else {
        readOther();
      }
    }
    closeSpan(n, false);
  }

  std::vector<SQLToken> tokens;
  std::vector<SQLStatementSpan> spans;

 private:
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  void code(TriggerTracker::Token token) {
    hasCode_ = true;
    wordJustRead_ = false;
    if (rules_.triggerBodies) trigger_.feed(token);
  }

  void word(std::size_t start, bool quoted) {
    tokens.push_back({std::string(s_.substr(start, i_ - start)), depth_, statement_, quoted, start, false});
    wordJustRead_ = true;
  }

  // SQLite's parameter token: the sign, a name, and then either "::" pieces or one
  // "(..)" running to a ")" or a blank, whatever it holds ("--" and ";" included).
  void skipSQLiteParameter() {
    std::size_t i = i_ + 1;
    int nameBytes = 0;
    while (i < s_.size()) {
      const char c = s_[i];
      if (isNameByte(c)) {
        ++nameBytes;
        ++i;
      } else if (c == '(' && nameBytes > 0) {
        ++i;
        while (i < s_.size() && !(s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r' || s_[i] == '\f') &&
               s_[i] != ')')
          ++i;
        if (i < s_.size() && s_[i] == ')') ++i;
        break;
      } else if (c == ':' && at(i + 1) == ':') {
        i += 2;
      } else {
        break;
      }
    }
    i_ = i;
  }

  void closeSpan(std::size_t end, bool terminated) {
    spans.push_back({spanStart_, end, terminated, hasCode_});
    hasCode_ = false;
  }

  // From an opening quote at i_ to just past its closing one; a doubled closing character
  // stands for itself where `doubles`. An unclosed quote runs to the end.
  void skipQuoted(char close, bool backslashEscapes, bool doubles) {
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (backslashEscapes && c == '\\') {
        i_ += 2;
      } else if (c == close) {
        ++i_;
        if (!doubles || at(i_) != close) return;
        ++i_;
      } else {
        ++i_;
      }
    }
    i_ = s_.size();
  }

  bool startsLineComment() const {
    const char c = s_[i_];
    if (c == '#') return rules_.hashComments;
    if (c != '-' || at(i_ + 1) != '-') return false;
    if (!rules_.dashCommentNeedsBlank) return true;
    return i_ + 2 >= s_.size() || static_cast<unsigned char>(s_[i_ + 2]) <= ' ';
  }

  void skipLineComment() {
    while (i_ < s_.size() && s_[i_] != '\n' && !(rules_.lineCommentEndsAtCR && s_[i_] == '\r')) ++i_;
    // the line end itself is read normally
  }

  void skipBlockComment() {
    if (rules_.executableComments && !inExecutableComment_ &&
        (at(i_ + 2) == '!' || (at(i_ + 2) == 'M' && at(i_ + 3) == '!'))) {
      // MySQL runs the text of /*!version .. */ (MariaDB: /*M!version .. */): read it as code.
      i_ += at(i_ + 2) == '!' ? 3 : 4;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      inExecutableComment_ = true;
      return;
    }
    int level = 1;
    i_ += 2;
    while (i_ < s_.size()) {
      if (s_[i_] == '*' && at(i_ + 1) == '/') {
        i_ += 2;
        if (--level == 0) return;
      } else if (rules_.nestedComments && s_[i_] == '/' && at(i_ + 1) == '*') {
        i_ += 2;
        ++level;
      } else {
        ++i_;
      }
    }
  }

  // $tag$ or $$ where a token may start: not inside a name (a$b$) and not $1.
  bool startsDollarQuote() {
    if (i_ > 0 && isNameByte(s_[i_ - 1])) return false;
    std::size_t j = i_ + 1;
    if (j < s_.size() && s_[j] != '$') {
      if (!isTagStart(s_[j]) && !(rules_.dollarTagDigitFirst && s_[j] >= '0' && s_[j] <= '9')) return false;
      while (j < s_.size() && isTagChar(s_[j])) ++j;
    }
    if (j >= s_.size() || s_[j] != '$') return false;
    tag_ = std::string(s_.substr(i_, j - i_ + 1));
    return true;
  }
  void skipDollarQuoted() {
    const auto end = s_.find(tag_, i_ + tag_.size());
    i_ = end == std::string_view::npos ? s_.size() : end + tag_.size();
  }

  void readOther() {
    const std::size_t start = i_;
    const char c = s_[i_];
    if (c == '(' && wordJustRead_ && !tokens.empty() && tokens.back().statement == statement_) tokens.back().call = true;
    if (c == '(') ++depth_;
    if (c == ')' && depth_ > 0) --depth_;
    std::size_t next = i_;
    const UChar32 scalar = nextScalar(s_, next);
    if (!isWordChar(scalar)) {
      i_ = next;
      code(TriggerTracker::other);
      return;
    }
    // A digit before the statement's first word is skipped alone; later ones start words.
    if (u_isdigit(scalar) && (tokens.empty() || tokens.back().statement != statement_)) {
      i_ = next;
      code(TriggerTracker::other);
      return;
    }
    std::size_t end = next;
    while (end < s_.size()) {
      if (s_[end] == '$') {  // a "$" inside a name is part of it
        ++end;
        continue;
      }
      std::size_t k = end;
      if (!isWordChar(nextScalar(s_, k))) break;
      end = k;
    }
    i_ = end;
    const std::string_view text = s_.substr(start, end - start);
    if (rules_.escapeStrings && (text == "E" || text == "e") && at(i_) == '\'') {
      skipQuoted('\'', true, true);  // E'..': a string with backslash escapes, no word
      code(TriggerTracker::other);
      return;
    }
    code(TriggerTracker::wordToken(text));
    if (rules_.routineBodies && routine_.listening()) routine_.feed(upperASCII(text), [&] { return upperASCII(wordAfter(i_)); });
    word(start, false);
  }

  // The ASCII word after the blanks that follow `from`.
  std::string_view wordAfter(std::size_t from) const {
    while (from < s_.size() && (s_[from] == ' ' || s_[from] == '\t' || s_[from] == '\r' || s_[from] == '\n')) ++from;
    std::size_t end = from;
    while (end < s_.size() && isTagStart(s_[end])) ++end;
    return s_.substr(from, end - from);
  }

  std::string_view s_;
  SQLLexerRules rules_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::size_t statement_ = 0;
  std::size_t spanStart_ = 0;
  bool hasCode_ = false;
  bool inExecutableComment_ = false;
  bool wordJustRead_ = false;  // the last code read was a word (for telling calls)
  std::string tag_;
  TriggerTracker trigger_;
  RoutineTracker routine_;
};

}  // namespace

std::vector<SQLToken> sqlTokens(std::string_view s, const SQLLexerRules& rules) {
  Lexer lexer(s, rules);
  lexer.run();
  return std::move(lexer.tokens);
}

std::vector<SQLStatementSpan> sqlStatementSpans(std::string_view s, const SQLLexerRules& rules) {
  Lexer lexer(s, rules);
  lexer.run();
  return std::move(lexer.spans);
}

}  // namespace orvel
