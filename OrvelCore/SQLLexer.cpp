#include "OrvelCore/SQLLexer.h"

#include "OrvelCore/MariaDBCompoundEnds.h"
#include "OrvelCore/RoutineBodyEnds.h"
#include "OrvelCore/SQLiteTriggerEnds.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace orvel {

SQLLexerRules SQLLexerRules::forEngine(std::optional<DriverID> engine) {
  SQLLexerRules rules;
  if (!engine) return rules;
  rules.dollarQuotes = false;
  rules.backtickIdentifiers = false;
  switch (*engine) {
    case DriverID::postgres:
      rules.verticalTabIsBlank = false;  // PostgreSQL 15 and before
      rules.dollarQuotes = true;
      rules.dollarTagDigitFirst = false;
      rules.escapeStrings = true;
      rules.unicodeEscapes = true;
      rules.nestedComments = true;
      rules.lineCommentEndsAtCR = true;
      rules.routineBodies = true;
      rules.atomicBodiesOnly = true;
      rules.parenthesesHoldSemicolons = true;
      rules.dollarEndsNumbers = true;
      break;
    case DriverID::mysql:
      rules.backslashEscapes = true;
      rules.doubleQuoteStrings = true;
      rules.hashComments = true;
      rules.dashCommentNeedsBlank = true;
      rules.executableComments = true;
      rules.backtickIdentifiers = true;
      rules.compoundStatements = true;
      rules.delimiterCommand = true;
      break;
    case DriverID::sqlserver:
      rules.batchSeparatorLines = true;
      rules.bracketIdentifiers = true;
      rules.doubledBracketEscapes = true;
      rules.nestedComments = true;
      rules.lineCommentEndsAtCR = true;
      rules.routineBodies = true;
      break;
    case DriverID::dynamodb:
      rules.lineCommentEndsAtAnyBreak = true;
      break;
    case DriverID::sqlite:
      rules.verticalTabIsBlank = false;
      rules.verticalTabAfterBlank = true;
      rules.bracketIdentifiers = true;
      rules.backtickIdentifiers = true;
      rules.triggerBodies = true;
      rules.sqliteParameters = true;
      break;
    default: break;
  }
  return rules;
}

SQLLexerRules SQLLexerRules::forSession(std::optional<DriverID> engine, const SQLSessionMode& mode) {
  SQLLexerRules rules = forEngine(engine);
  if (engine == DriverID::mysql) {
    rules.serverVersion = mode.serverVersion;
    rules.mariaDB = mode.mariaDB.value_or(true);
    if (mode.ansiQuotes.value_or(false)) rules.doubleQuoteStrings = false;
    if (mode.noBackslashEscapes.value_or(false)) rules.backslashEscapes = false;
    rules.wholeTextOneStatement = mode.oracleMode.value_or(false);
  } else if (engine == DriverID::postgres) {
    rules.backslashEscapes = !mode.standardConformingStrings.value_or(true);
  }
  return rules;
}

namespace {

// The version numbers of the versioned comments in `sql` (five or six digits after /*!
// or /*M!), at most a handful of distinct ones worth telling apart.
std::vector<long> commentVersions(std::string_view sql) {
  std::vector<long> versions;
  for (std::size_t at = sql.find("/*"); at != std::string_view::npos; at = sql.find("/*", at + 2)) {
    std::size_t k = at + 2;
    if (k < sql.size() && sql[k] == 'M') ++k;
    if (k >= sql.size() || sql[k] != '!') continue;
    ++k;
    long version = 0;
    std::size_t digits = 0;
    while (k + digits < sql.size() && digits < 6 && sql[k + digits] >= '0' && sql[k + digits] <= '9')
      version = version * 10 + (sql[k + digits++] - '0');
    if (digits < 5) continue;
    for (long cut : {version, digits == 6 ? version / 10 : version})
      if (std::find(versions.begin(), versions.end(), cut) == versions.end()) versions.push_back(cut);
  }
  return versions;
}

}  // namespace

std::vector<SQLLexerRules> SQLLexerRules::readings(std::string_view sql, std::optional<DriverID> engine,
                                                   const SQLSessionMode& mode) {
  std::vector<SQLLexerRules> out{forSession(engine, mode)};
  // Each setting not known doubles the readings, where the text holds what it changes.
  auto alsoWith = [&out](auto change) {
    const std::size_t n = out.size();
    for (std::size_t k = 0; k < n; ++k) {
      SQLLexerRules other = out[k];
      change(other);
      out.push_back(other);
    }
  };
  const bool backslashes = sql.find('\\') != std::string_view::npos;
  if (engine == DriverID::mysql) {
    if (!mode.ansiQuotes && sql.find('"') != std::string_view::npos)
      alsoWith([](SQLLexerRules& r) { r.doubleQuoteStrings = !r.doubleQuoteStrings; });
    if (!mode.noBackslashEscapes && backslashes) alsoWith([](SQLLexerRules& r) { r.backslashEscapes = !r.backslashEscapes; });
    if ((!mode.serverVersion || !mode.mariaDB) &&
        (sql.find("/*!") != std::string_view::npos || sql.find("/*M!") != std::string_view::npos)) {
      // The server's version decides which versioned comments run: one reading for each
      // cut between the versions written, on MariaDB and on MySQL.
      std::vector<long> versions{0, 999999};
      if (mode.serverVersion) {
        versions = {*mode.serverVersion};
      } else {
        for (long v : commentVersions(sql)) versions.push_back(v);
      }
      std::vector<bool> kinds;
      if (mode.mariaDB) kinds = {*mode.mariaDB};
      else kinds = {true, false};
      const std::vector<SQLLexerRules> base = out;
      for (const SQLLexerRules& reading : base)
        for (bool mariaDB : kinds)
          for (long version : versions) {
            SQLLexerRules other = reading;
            other.mariaDB = mariaDB;
            other.serverVersion = version;
            out.push_back(other);
          }
    }
  } else if (engine == DriverID::postgres) {
    if (!mode.standardConformingStrings && backslashes)
      alsoWith([](SQLLexerRules& r) { r.backslashEscapes = !r.backslashEscapes; });
  }
  return out;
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
bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes that may stand inside a name, so that a "$" after them continues it (a$b$ is a name).
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isTagStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isTagChar(char c) { return isTagStart(c) || (c >= '0' && c <= '9'); }

// Each engine's rules for where a ";" inside a body ends nothing, a file of its own.
using sqllexing::CompoundTracker;
using sqllexing::RoutineTracker;
using sqllexing::TriggerTracker;

thread_local std::size_t lexerPasses = 0;

class Lexer {
 public:
  Lexer(std::string_view s, const SQLLexerRules& rules) : s_(s), rules_(rules), routine_(rules.atomicBodiesOnly) {}

  void run() {
    ++lexerPasses;
    const std::size_t n = s_.size();
    while (i_ < n) {
      recordLexeme();
      const std::size_t start = i_;
      const char c = s_[i_];
      if ((c == 'd' || c == 'D') && rules_.delimiterCommand && clientPending_ && !inExecutableComment_ &&
          (i_ == 0 || s_[i_ - 1] == '\n') && s_.size() - i_ >= 9 && upperASCII(s_.substr(i_, 9)) == "DELIMITER")
        clientJoinsLine_ = true;
      if ((c == 'g' || c == 'G') && rules_.batchSeparatorLines && startsBatchSeparator()) {
        readBatchSeparator();
      } else if ((c == 'd' || c == 'D') && rules_.delimiterCommand && startsDelimiterCommand()) {
        // Before the delimiter: with the delimiter "delimiter", the line "delimiter ;" is
        // still the client's command.
        readDelimiterCommand();
      } else if (!delimiter_.empty() && s_.compare(i_, delimiter_.size(), delimiter_) == 0) {
        // The client sends the text up to its delimiter whatever it holds; the server
        // then reads it as any other text, its ";" included.
        endStatement(i_, delimiter_.size());
        clientPending_ = false;
      } else if (c == '-' && at(i_ + 1) == '-' && rules_.delimiterCommand && !clientPending_ && !inExecutableComment_) {
        // The client skips the rest of a line from a "--" where no statement is pending
        // (at a line's start, or after the delimiter that sent the last one), whatever
        // follows the dashes; one the server would not read as a comment is no part of
        // the next statement.
        const bool serverComment = startsLineComment();
        skipLineComment();
        if (!serverComment) spanStart_ = i_;
      } else if ((c == 'U' || c == 'u') && rules_.unicodeEscapes && at(i_ + 1) == '&' &&
                 (at(i_ + 2) == '"' || at(i_ + 2) == '\'') && (i_ == 0 || !isNameByte(s_[i_ - 1]))) {
        readUnicodeEscaped();
      } else if (isBlankAt(i_)) {
        ++i_;
      } else if (c == '\'' || (c == '"' && rules_.doubleQuoteStrings)) {
        skipQuoted(c, rules_.backslashEscapes, true);
        code(TriggerTracker::other);
      } else if (c == '"' || (c == '`' && rules_.backtickIdentifiers) || (c == '[' && rules_.bracketIdentifiers)) {
        skipQuoted(c == '[' ? ']' : c, false, c != '[' || rules_.doubledBracketEscapes);
        code(TriggerTracker::other);
        if (rules_.compoundStatements && compound_.listening())
          compound_.word(std::string(), true, depth_, labelFollows(i_), [&] { return upperASCII(wordAfter(i_)); });
        word(start, true);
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
        if (rules_.wholeTextOneStatement) {
          ++i_;
          hasCode_ = true;
          continue;
        }
        if (rules_.parenthesesHoldSemicolons && depth_ > 0) {
          ++i_;
          hasCode_ = true;
          continue;
        }
        if (rules_.routineBodies && !routine_.semicolonEnds()) {
          ++i_;
          continue;
        }
        if (rules_.compoundStatements && !compound_.semicolonEnds()) {
          compound_.semicolon();
          ++i_;
          continue;
        }
        if (rules_.triggerBodies && !trigger_.semicolonEnds()) {
          trigger_.feed(TriggerTracker::semi);
          ++i_;
          continue;
        }
        trigger_.feed(TriggerTracker::semi);
        endStatement(i_, 1);
        // A ";" ends the client's statement only where it is the client's delimiter; else
        // it is statement text the client holds.
        clientPending_ = !delimiter_.empty();
      } else {
        readOther();
      }
    }
    recordLexeme();
    closeSpan(n, false);
  }

  std::vector<SQLToken> tokens;
  std::vector<SQLStatementSpan> spans;
  // Every piece read, when a reader asks for them (see sqlLexemes).
  std::vector<SQLLexeme>* lexemes = nullptr;
  // The delimiter the last DELIMITER line set; empty: ";".
  const std::string& delimiter() const { return delimiter_; }

 private:
  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  void code(TriggerTracker::Token token) {
    hasCode_ = true;
    clientPending_ = true;
    wordJustRead_ = false;
    if (rules_.triggerBodies) trigger_.feed(token);
  }

  void word(std::size_t start, bool quoted, std::optional<std::string> text = std::nullopt) {
    tokens.push_back({text ? std::move(*text) : std::string(s_.substr(start, i_ - start)), depth_, statement_, quoted,
                      start, false, i_ - start});
    wordJustRead_ = true;
  }

  // Whether the engine reads the byte at `at` as a blank: SQLite takes a vertical tab in
  // only after another blank (its blanks' run), PostgreSQL 15 never.
  bool isBlankAt(std::size_t at) const {
    const char c = s_[at];
    if (c == '\v')
      return rules_.verticalTabIsBlank || (rules_.verticalTabAfterBlank && at > 0 && isBlankByte(s_[at - 1]));
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  }
  bool allBlank(std::size_t begin, std::size_t end) const {
    for (std::size_t at = begin; at < end; ++at)
      if (!isBlankAt(at)) return false;
    return true;
  }

  // Only blanks stand before i_ on its line.
  bool atLineStart() const {
    for (std::size_t k = i_; k > 0 && s_[k - 1] != '\n'; --k)
      if (s_[k - 1] != ' ' && s_[k - 1] != '\t' && s_[k - 1] != '\r' && s_[k - 1] != '\f' && s_[k - 1] != '\v')
        return false;
    return true;
  }

  // PostgreSQL's U&".." name or U&'..' string at i_, with the UESCAPE 'c' that may follow
  // it. The name reads as the quoted name it stands for; one whose escapes the server
  // refuses keeps its spelling (the statement fails there anyway).
  void readUnicodeEscaped() {
    const std::size_t start = i_;
    const char quote = s_[i_ + 2];
    i_ += 2;
    const bool closed = skipQuoted(quote, false, true);
    const std::size_t bodyEnd = i_;
    char escape = '\\';
    const std::size_t afterBody = i_;
    std::size_t k = skipBlanksAndComments(i_);
    if (s_.size() - k >= 7 && upperASCII(s_.substr(k, 7)) == "UESCAPE" && !isNameByte(at(k + 7))) {
      const std::size_t q = skipBlanksAndComments(k + 7);
      if (at(q) == '\'' && at(q + 2) == '\'' && at(q + 1) != '\'') {
        escape = at(q + 1);
        i_ = q + 3;
      }
    }
    code(TriggerTracker::other);
    if (quote == '\'') return;  // a string: no word
    std::optional<std::string> name;
    if (closed) {
      if (auto decoded = decodeUnicodeEscapes(s_.substr(start + 3, bodyEnd - start - 4), escape)) {
        std::string quoted = "\"";
        for (char ch : *decoded) {
          quoted += ch;
          if (ch == '"') quoted += '"';
        }
        name = quoted + "\"";
      }
    }
    const std::size_t end = i_;
    i_ = afterBody;  // the token is the name; UESCAPE .. is read past below
    if (rules_.compoundStatements && compound_.listening())
      compound_.word(std::string(), true, depth_, labelFollows(i_), [&] { return upperASCII(wordAfter(i_)); });
    word(start, true, name);
    i_ = end;
  }

  // From `from` past blanks and comments.
  std::size_t skipBlanksAndComments(std::size_t from) const {
    for (;;) {
      while (from < s_.size() && (s_[from] == ' ' || s_[from] == '\t' || s_[from] == '\n' || s_[from] == '\r' ||
                                  s_[from] == '\f'))
        ++from;
      if (at(from) == '-' && at(from + 1) == '-') {
        while (from < s_.size() && s_[from] != '\n' && s_[from] != '\r') ++from;
      } else if (at(from) == '/' && at(from + 1) == '*') {
        int level = 1;
        from += 2;
        while (from < s_.size() && level > 0) {
          if (s_[from] == '*' && at(from + 1) == '/') {
            --level;
            from += 2;
          } else if (s_[from] == '/' && at(from + 1) == '*') {
            ++level;
            from += 2;
          } else {
            ++from;
          }
        }
      } else {
        return from;
      }
    }
  }

  // The text of a U&".." body (doubled quotes still doubled): escape followed by four hex
  // digits, by "+" and six, or doubled for itself; surrogate pairs joined. None when the
  // server would refuse it.
  static std::optional<std::string> decodeUnicodeEscapes(std::string_view body, char escape) {
    auto hex = [&](std::size_t at, std::size_t count) -> std::optional<UChar32> {
      if (at + count > body.size()) return std::nullopt;
      UChar32 value = 0;
      for (std::size_t k = at; k < at + count; ++k) {
        const char h = body[k];
        const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
      }
      return value;
    };
    std::string out;
    UChar32 pendingHigh = 0;
    for (std::size_t k = 0; k < body.size();) {
      if (body[k] != escape) {
        if (pendingHigh) return std::nullopt;
        if (body[k] == '"' && k + 1 < body.size() && body[k + 1] == '"') ++k;
        out += body[k++];
        continue;
      }
      if (k + 1 < body.size() && body[k + 1] == escape) {
        if (pendingHigh) return std::nullopt;
        out += escape;
        k += 2;
        continue;
      }
      std::optional<UChar32> value;
      if (k + 1 < body.size() && body[k + 1] == '+') {
        value = hex(k + 2, 6);
        k += 8;
      } else {
        value = hex(k + 1, 4);
        k += 5;
      }
      if (!value || *value == 0 || *value > 0x10FFFF) return std::nullopt;
      UChar32 scalar = *value;
      if (U_IS_LEAD(scalar)) {
        if (pendingHigh) return std::nullopt;
        pendingHigh = scalar;
        continue;
      }
      if (U_IS_TRAIL(scalar)) {
        if (!pendingHigh) return std::nullopt;
        scalar = U16_GET_SUPPLEMENTARY(pendingHigh, scalar);
        pendingHigh = 0;
      } else if (pendingHigh) {
        return std::nullopt;
      }
      char bytes[4];
      int32_t length = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(bytes), length, scalar);
      out.append(bytes, static_cast<std::size_t>(length));
    }
    if (pendingHigh) return std::nullopt;
    return out;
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
    spans.push_back({spanStart_, end, terminated, hasCode_, afterDelimiterCommand_, clientJoinsLine_});
    hasCode_ = false;
    clientJoinsLine_ = false;
  }

  // The statement ends at `end`; the next starts after its terminator.
  void endStatement(std::size_t end, std::size_t terminatorLength) {
    routine_.reset();
    compound_.reset();
    // The client sends each statement alone: a parenthesis or a versioned comment left
    // open ends with it.
    depth_ = 0;
    inExecutableComment_ = false;
    closeSpan(end, true);
    ++statement_;
    i_ = end + terminatorLength;
    spanStart_ = i_;
  }

  // The command-line client reads "DELIMITER x" as its own command where a line starts
  // (blanks aside) and no statement text is pending: the word, then a blank or the end of
  // the line, and no quoted argument it cannot read (that line is SQL to it).
  bool startsDelimiterCommand() const {
    if (clientPending_ || inExecutableComment_ || !atLineStart()) return false;
    if (s_.size() - i_ < 9 || upperASCII(s_.substr(i_, 9)) != "DELIMITER") return false;
    const char after = at(i_ + 9);
    if (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '\0') return false;
    std::string argument;
    return delimiterArgument(argument) != Argument::unreadable;
  }

  enum class Argument { none, given, unreadable };
  // The argument of the DELIMITER line at i_: the word after it up to a space, or a quoted
  // text (in which a doubled quote is one quote); the rest of the line is ignored.
  Argument delimiterArgument(std::string& argument) const {
    const std::size_t end = commandLineEnd(true);
    std::size_t k = i_ + 9;
    while (k < end && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\r' || s_[k] == '\f' || s_[k] == '\v')) ++k;
    if (k == end) return Argument::none;
    if (s_[k] != '\'' && s_[k] != '"' && s_[k] != '`') {
      while (k < end && s_[k] != ' ') argument += s_[k++];
      return Argument::given;
    }
    const char quote = s_[k++];
    for (; k < end; ++k) {
      if (s_[k] != quote) {
        argument += s_[k];
      } else if (k + 1 < end && s_[k + 1] == quote) {
        argument += quote;
        ++k;
      } else {
        return argument.empty() ? Argument::unreadable : Argument::given;
      }
    }
    return Argument::unreadable;
  }

  // Where the line at i_ ends: at its LF, or (`text`) before a CR that precedes it, as the
  // client reads lines.
  std::size_t commandLineEnd(bool text) const {
    std::size_t end = s_.find('\n', i_);
    if (end == std::string_view::npos) end = s_.size();
    if (text && end > i_ && s_[end - 1] == '\r') --end;
    return end;
  }

  // The whole line is the command's and no statement's. Without an argument, or with one
  // holding a backslash, the delimiter stays as it was.
  void readDelimiterCommand() {
    std::string argument;
    if (delimiterArgument(argument) == Argument::given && argument.find('\\') == std::string::npos)
      delimiter_ = argument == ";" ? std::string() : argument;
    routine_.reset();
    compound_.reset();
    depth_ = 0;
    inExecutableComment_ = false;
    closeSpan(i_, false);
    ++statement_;
    afterDelimiterCommand_ = true;
    i_ = commandLineEnd(false);
    spanStart_ = i_;
  }

  // SQL Server's tools read "GO [count]" alone on its line (blanks aside) as the end of a
  // batch.
  bool startsBatchSeparator() const {
    if (!atLineStart() || (at(i_ + 1) != 'o' && at(i_ + 1) != 'O')) return false;
    std::size_t k = i_ + 2;
    while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t')) ++k;
    while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
    while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\r')) ++k;
    return k == s_.size() || s_[k] == '\n';
  }
  void readBatchSeparator() {
    routine_.reset();
    depth_ = 0;
    closeSpan(i_, true);
    ++statement_;
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    spanStart_ = i_;
  }

  // A ":" follows (blanks aside), not ":=": the word before it is a label.
  bool labelFollows(std::size_t from) const {
    while (from < s_.size() && (s_[from] == ' ' || s_[from] == '\t' || s_[from] == '\r' || s_[from] == '\n')) ++from;
    return at(from) == ':' && at(from + 1) != '=';
  }

  // From an opening quote at i_ to just past its closing one; a doubled closing character
  // stands for itself where `doubles`. An unclosed quote runs to the end.
  // Whether it closed.
  bool skipQuoted(char close, bool backslashEscapes, bool doubles) {
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (backslashEscapes && c == '\\') {
        i_ += 2;
      } else if (c == close) {
        ++i_;
        if (!doubles || at(i_) != close) return true;
        ++i_;
      } else {
        ++i_;
      }
    }
    i_ = s_.size();
    return false;
  }

  bool startsLineComment() const {
    const char c = s_[i_];
    if (c == '#') return rules_.hashComments;
    if (c != '-' || at(i_ + 1) != '-') return false;
    if (!rules_.dashCommentNeedsBlank) return true;
    // MariaDB: a blank or any control character after the dashes.
    const auto after = static_cast<unsigned char>(at(i_ + 2));
    return i_ + 2 >= s_.size() || after <= ' ' || after == 0x7f;
  }

  void skipLineComment() {
    while (i_ < s_.size() && s_[i_] != '\n' && !(rules_.lineCommentEndsAtCR && s_[i_] == '\r') &&
           !(rules_.lineCommentEndsAtAnyBreak && isLineBreakAt(i_)))
      ++i_;
    // the line end itself is read normally
  }

  // CR, form feed, vertical tab, NEL (C2 85), U+2028 and U+2029 (E2 80 A8/A9).
  bool isLineBreakAt(std::size_t i) const {
    const auto c = static_cast<unsigned char>(s_[i]);
    if (c == '\r' || c == '\f' || c == '\v') return true;
    if (c == 0xC2) return static_cast<unsigned char>(at(i + 1)) == 0x85;
    return c == 0xE2 && static_cast<unsigned char>(at(i + 1)) == 0x80 &&
           (static_cast<unsigned char>(at(i + 2)) == 0xA8 || static_cast<unsigned char>(at(i + 2)) == 0xA9);
  }

  void skipBlockComment() {
    // The server keeps one flag for "inside a comment whose text runs", not a depth: a
    // versioned opening inside one is read as any other (its marker dropped when it runs,
    // skipped when it does not), and the first "*/" after it ends them all.
    const bool marked = at(i_ + 2) == 'M' && at(i_ + 3) == '!';
    if (rules_.executableComments && (at(i_ + 2) == '!' || marked)) {
      if (versionedCommentRuns()) return;
      // A versioned comment the server skips lets one /* .. */ stand inside it; MySQL
      // reads /*M! as a plain comment, which holds none.
      skipCommentBody(marked && !rules_.mariaDB ? 0 : 1);
      return;
    }
    skipCommentBody(rules_.nestedComments ? -1 : 0);
  }

  // /*! .. */ or /*M! .. */ at i_: when the server runs its text, moves past the opening
  // (and the version) and reads on as code.
  bool versionedCommentRuns() {
    const bool marked = at(i_ + 2) == 'M';
    std::size_t k = i_ + (marked ? 4 : 3);
    // Five digits make a version, six on MariaDB when a sixth digit follows; fewer are
    // code of the comment's text.
    std::size_t digits = 0;
    while (digits < 6 && at(k + digits) >= '0' && at(k + digits) <= '9') ++digits;
    if (digits == 6 && !rules_.mariaDB) digits = 5;
    std::optional<long> version;
    if (digits >= 5) {
      version = 0;
      for (std::size_t d = 0; d < digits; ++d) *version = *version * 10 + (s_[k + d] - '0');
      k += digits;
    } else {
      digits = 0;
    }
    bool runs = true;
    if (marked && !rules_.mariaDB) runs = false;  // MySQL: an ordinary comment
    if (version && rules_.serverVersion) {
      if (*version > *rules_.serverVersion) runs = false;
      // MariaDB skips what MySQL 5.7 and later alone would run, unless marked as its own.
      if (rules_.mariaDB && !marked && *version >= 50700 && *version <= 99999) runs = false;
    }
    if (!runs) return false;
    i_ = k;
    inExecutableComment_ = true;
    ++codeOpenings_;
    return true;
  }

  // From the "/*" at i_ past the "*/" that closes it. `nesting`: how many levels of
  // "/*" inside open a comment of their own (-1: any).
  void skipCommentBody(int nesting) {
    int level = 1;
    i_ += 2;
    while (i_ < s_.size()) {
      if (s_[i_] == '*' && at(i_ + 1) == '/') {
        i_ += 2;
        if (--level == 0) return;
      } else if ((nesting < 0 || level <= nesting) && s_[i_] == '/' && at(i_ + 1) == '*') {
        i_ += 2;
        ++level;
      } else {
        ++i_;
      }
    }
    unclosedComment_ = true;
  }

  // Digits alone: a number a "$" ends (1$a$ opens a body); in 1IF$a$ and 1e5$a$ the "$"
  // continues the word, as PostgreSQL and psql read it.
  static bool isNumberLiteral(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
  }

  // $tag$ or $$ where a token may start: not inside a name (a$b$) and not $1.
  bool startsDollarQuote() {
    // Right after the closing tag of another body, or after a number, a new one may open
    // ($a$x$a$$b$..$b$, 1$a$..$a$).
    if (i_ > 0 && isNameByte(s_[i_ - 1]) && i_ != bodyMayOpenAt_) return false;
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
    bodyMayOpenAt_ = i_;
  }

  void readOther() {
    const std::size_t start = i_;
    const char c = s_[i_];
    if (c == '(' && wordJustRead_ && !tokens.empty() && tokens.back().statement == statement_) tokens.back().call = true;
    if (c == '(') ++depth_;
    if (c == ')' && depth_ > 0) --depth_;
    if (rules_.compoundStatements && c == ')') compound_.closeParenthesis(depth_);
    if (rules_.compoundStatements && c == ',') compound_.comma();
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
      if (rules_.dollarEndsNumbers) bodyMayOpenAt_ = i_;
      code(TriggerTracker::other);
      return;
    }
    std::size_t end = next;
    while (end < s_.size()) {
      // The client's delimiter ends the word too ("SELECT 1$$").
      if (!delimiter_.empty() && s_.compare(end, delimiter_.size(), delimiter_) == 0) break;
      // A qualified U&".." name: the dot ends the word before it (pg_catalog.U&"..").
      if (rules_.unicodeEscapes && end > start && s_[end - 1] == '.' && (s_[end] == 'U' || s_[end] == 'u') &&
          at(end + 1) == '&' && (at(end + 2) == '"' || at(end + 2) == '\''))
        break;
      if (s_[end] == '$') {  // a "$" inside a name is part of it; after a number it may open a body
        if (rules_.dollarEndsNumbers && isNumberLiteral(s_.substr(start, end - start))) {
          bodyMayOpenAt_ = end;
          break;
        }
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
    if (rules_.compoundStatements && compound_.listening())
      compound_.word(upperASCII(text), false, depth_, labelFollows(i_), [&] { return upperASCII(wordAfter(i_)); });
    word(start, false);
  }

  // The ASCII word after the blanks that follow `from`.
  std::string_view wordAfter(std::size_t from) const {
    while (from < s_.size() && (s_[from] == ' ' || s_[from] == '\t' || s_[from] == '\r' || s_[from] == '\n')) ++from;
    std::size_t end = from;
    while (end < s_.size() && isTagStart(s_[end])) ++end;
    return s_.substr(from, end - from);
  }

  // What the last turn of the reading loop read, told from what it left behind: a span
  // closed, a word taken, an executable comment opened or closed, or else its first bytes.
  void recordLexeme() {
    if (!lexemes) return;
    using K = SQLLexeme::Kind;
    const std::size_t begin = mark_.begin;
    if (i_ > begin || spans.size() > mark_.spans) {
      const std::string_view text = s_.substr(begin, i_ - begin);
      const char c = text.empty() ? '\0' : text[0];
      K kind = K::symbol;
      if (spans.size() > mark_.spans)
        kind = spans.back().terminated ? K::delimiter : K::delimiterCommand;
      else if (tokens.size() > mark_.tokens)
        kind = tokens.back().quoted ? K::quotedName : K::word;
      else if (codeOpenings_ != mark_.codeOpenings)
        kind = K::codeOpen;
      else if (inExecutableComment_ != mark_.inExecutableComment)
        kind = K::codeClose;
      else if (allBlank(begin, i_))
        kind = K::blank;
      else if ((c == '#' && rules_.hashComments) || (text.size() >= 2 && (text.starts_with("--") || text.starts_with("/*"))))
        kind = K::comment;
      else
        kind = otherKind(text);
      lexemes->push_back({kind, begin, i_, kind == K::comment && unclosedComment_});
    }
    mark_ = {i_, tokens.size(), spans.size(), codeOpenings_, inExecutableComment_};
  }
  // A quoted run or several scalars read as one (E'..', a dollar-quoted body, an SQLite
  // parameter) is a literal; one scalar alone a symbol, or a digit read before the
  // statement's first word.
  static SQLLexeme::Kind otherKind(std::string_view text) {
    std::size_t one = 0;
    const UChar32 first = nextScalar(text, one);
    if (text[0] == '\'' || one < text.size()) return SQLLexeme::Kind::literal;
    return u_isdigit(first) ? SQLLexeme::Kind::word : SQLLexeme::Kind::symbol;
  }
  struct Mark {
    std::size_t begin = 0, tokens = 0, spans = 0, codeOpenings = 0;
    bool inExecutableComment = false;
  };
  Mark mark_;

  std::string_view s_;
  SQLLexerRules rules_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::size_t statement_ = 0;
  std::size_t spanStart_ = 0;
  bool hasCode_ = false;
  // The command-line client holds statement text it has not sent: a DELIMITER line or a
  // line of "--" is then part of it. Only the client's delimiter sends it.
  bool clientPending_ = false;
  bool inExecutableComment_ = false;
  std::size_t codeOpenings_ = 0;  // versioned openings whose text runs, read so far
  bool unclosedComment_ = false;  // a block comment ran to the end of the text
  std::size_t bodyMayOpenAt_ = std::string_view::npos;  // a "$" here opens a body though a name byte precedes it
  bool wordJustRead_ = false;  // the last code read was a word (for telling calls)
  bool afterDelimiterCommand_ = false;
  bool clientJoinsLine_ = false;  // in the piece being read (SQLStatementSpan)
  std::string tag_;
  std::string delimiter_;  // set by a DELIMITER line; empty: ";"
  TriggerTracker trigger_;
  RoutineTracker routine_;
  CompoundTracker compound_;
};

}  // namespace

std::vector<SQLToken> sqlTokens(std::string_view s, const SQLLexerRules& rules) {
  Lexer lexer(s, rules);
  lexer.run();
  return std::move(lexer.tokens);
}

SQLReading sqlReading(std::string_view s, const SQLLexerRules& rules) {
  Lexer lexer(s, rules);
  lexer.run();
  SQLReading reading{rules, std::move(lexer.tokens), std::move(lexer.spans), {}};
  if (rules.wholeTextOneStatement) {
    SQLLexerRules cut = rules;
    cut.wholeTextOneStatement = false;
    reading.asStatements.push_back(sqlReading(s, cut));
  }
  return reading;
}

std::size_t sqlLexerPasses() { return lexerPasses; }

LexedStatement LexedStatement::lex(std::string sql, std::optional<DriverID> engine, const SQLSessionMode& mode) {
  LexedStatement statement{std::move(sql), engine, mode, {}};
  for (const SQLLexerRules& rules : SQLLexerRules::readings(statement.sql, engine, mode))
    statement.readings.push_back(sqlReading(statement.sql, rules));
  return statement;
}

std::vector<SQLStatementSpan> sqlStatementSpans(std::string_view s, const SQLLexerRules& rules) {
  Lexer lexer(s, rules);
  lexer.run();
  return std::move(lexer.spans);
}

std::vector<SQLLexeme> sqlLexemes(std::string_view s, const SQLLexerRules& rules) {
  std::vector<SQLLexeme> out;
  Lexer lexer(s, rules);
  lexer.lexemes = &out;
  lexer.run();
  return out;
}

std::string sqlDelimiterAtEnd(std::string_view s, const SQLLexerRules& rules) {
  Lexer lexer(s, rules);
  lexer.run();
  return lexer.delimiter();
}

}  // namespace orvel
