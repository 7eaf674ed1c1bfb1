/*
 * Turns the text of a shell script into statements in three passes: cut it at top-level
 * semicolons, tokenize each piece, then run a recursive-descent parser over its tokens. Pieces
 * whose first token is not db are dropped before parsing. A Tokens cursor, made anew for each
 * statement and passed by reference through the grammar functions, holds the read position and the
 * nesting depth, so those functions must consume tokens strictly left to right. Constructor calls
 * are evaluated while parsing. Errors are thrown and end the whole script, while date text that
 * does not fit gives an empty optional, which parseConstructorCall turns into an error.
 */
#include "OrvelDataSourceKit/MongoShellParser.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "OrvelDataSourceKit/MongoShellCharacters.h"
#include "OrvelDataSourceKit/MongoShellLexer.h"
#include "OrvelPlatform/CivilTime.h"
#include "OrvelPlatform/Crypto.h"

namespace orvel {

// The message parameter has been moved into message_ by the time the body runs, so the body must
// read message_. An empty inWords falls back to it, and inWords itself survives only inside
// description_.
MongoShellParseError::MongoShellParseError(Kind kind, std::string message, std::string inWords)
    : kind_(kind), message_(std::move(message)) {
  switch (kind_) {
    case Kind::unexpectedToken: description_ = "Syntax error: " + (inWords.empty() ? message_ : inWords); break;
    case Kind::expectedDbPrefix: description_ = "A statement must start with \"db.\""; break;
    case Kind::unexpectedEnd: description_ = "The statement ends before it is complete"; break;
    case Kind::trailingTokens:
      description_ = "Unexpected text after a complete call: end each statement with \";\"";
      break;
  }
}

namespace {

using Token = MongoShellToken;
using K = MongoShellToken::Kind;

// The second scan stops at first, so all-blank input gives an empty string and the index never
// drops below zero. White space between the two ends is kept.
std::string trimmedWhiteSpace(const std::vector<mongoshell::Character>& chars) {
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && chars[first].isWhiteSpace()) ++first;
  while (last > first && chars[last - 1].isWhiteSpace()) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += chars[i].text;
  return out;
}

// Tokens consumed from the front.
class Tokens {
 public:
  explicit Tokens(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool atEnd() const { return next_ >= tokens_.size(); }
  // The pointer goes into tokens_, which no method resizes, so it stays valid after a take.
  const Token* peek() const { return atEnd() ? nullptr : &tokens_[next_]; }
  bool nextIs(K kind) const { return !atEnd() && tokens_[next_].kind() == kind; }
  // Has no bounds check of its own: callers make sure a token is there through nextIs or peek or,
  // for the leading db, through the test in parse.
  Token take() { return tokens_[next_++]; }

  // The next token's textual form, or "end".
  std::string found() const { return atEnd() ? "end" : tokens_[next_].description(); }
  // The same in words.
  std::string foundInWords() const { return atEnd() ? "the end of the statement" : tokens_[next_].inWords(); }

  // Advances only on a match. On a mismatch the position stays put, so found and foundInWords
  // describe the offending token.
  void expect(K kind) {
    if (nextIs(kind)) {
      ++next_;
      return;
    }
    throw MongoShellParseError::unexpectedToken(
        "expected " + Token::of(kind).description() + ", got " + found(),
        "expected " + MongoShellToken::kindInWords(kind) + " but found " + foundInWords());
  }

  // Accepts the identifier kind alone, so a quoted collection or method name is an error.
  std::string expectIdentifier() {
    if (nextIs(K::identifier)) return take().text();
    throw MongoShellParseError::unexpectedToken("expected identifier, got " + found(),
                                                "expected a name but found " + foundInWords());
  }

  // One more level of values inside values for the guard's lifetime; the parser recurses
  // per level, so a script nested too deep is an error rather than a stack overflow.
  class Nesting {
   public:
    explicit Nesting(Tokens& tokens) : tokens_(tokens) {
      // The count is raised before the test, so level 256 passes and level 257 throws. In find({a:
      // [1]}) the object is level 1, the array 2 and the number 3. A throw here skips the
      // destructor and leaves depth_ raised, which goes unseen because the exception also ends the
      // Tokens in parseSingleStatement.
      if (++tokens_.depth_ > MongoShellParser::kMaxNesting)
        throw MongoShellParseError::unexpectedToken("values nested more than " +
                                                    std::to_string(MongoShellParser::kMaxNesting) + " levels deep");
    }
    ~Nesting() { --tokens_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Tokens& tokens_;
  };

 private:
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  // Changed by Nesting alone, and back at 0 between the arguments of a method call.
  int depth_ = 0;
};

// Declared ahead because arguments, fields and arrays call it while it calls their parsers in
// turn.
OrvelDocument parseValue(Tokens& tokens);

// "(" [value ("," value)*] ")": no comma after the last argument.
std::vector<OrvelDocument> parseArguments(Tokens& tokens) {
  tokens.expect(K::leftParen);
  std::vector<OrvelDocument> arguments;
  if (tokens.nextIs(K::rightParen)) {
    tokens.take();
    return arguments;
  }
  while (true) {
    arguments.push_back(parseValue(tokens));
    // After a comma the loop goes straight back to parseValue, so the ")" in f(1,) is met as an
    // unexpected token.
    if (tokens.nextIs(K::comma)) {
      tokens.take();
      continue;
    }
    tokens.expect(K::rightParen);
    return arguments;
  }
}

MongoShellCall parseCall(Tokens& tokens) {
  MongoShellCall call;
  call.method = tokens.expectIdentifier();
  call.arguments = parseArguments(tokens);
  return call;
}

OrvelDocument::Pair parseField(Tokens& tokens) {
  // The words true, false, null and new have token kinds of their own, and so do numbers, so none
  // of them can be a bare key.
  if (!tokens.nextIs(K::identifier) && !tokens.nextIs(K::string))
    throw MongoShellParseError::unexpectedToken("expected an object key");
  std::string key = tokens.take().text();
  tokens.expect(K::colon);
  return {std::move(key), parseValue(tokens)};
}

// "{" [field ("," field)* [","]] "}"
OrvelDocument parseObject(Tokens& tokens) {
  tokens.expect(K::leftBrace);
  // Collected in source order; a repeated key is added as a second pair and does not overwrite the
  // first.
  OrvelDocument::Object pairs;
  if (tokens.nextIs(K::rightBrace)) {
    tokens.take();
    return OrvelDocument::object(std::move(pairs));
  }
  while (true) {
    pairs.push_back(parseField(tokens));
    if (!tokens.nextIs(K::comma)) break;
    tokens.take();
    // A closing brace right after a comma ends the loop, which is what allows {a: 1,}. A second
    // comma, as in {a: 1,,}, reaches parseField and throws.
    if (tokens.nextIs(K::rightBrace)) break;
  }
  tokens.expect(K::rightBrace);
  return OrvelDocument::object(std::move(pairs));
}

// "[" [value ("," value)* [","]] "]"
OrvelDocument parseArray(Tokens& tokens) {
  tokens.expect(K::leftBracket);
  OrvelDocument::Array values;
  if (tokens.nextIs(K::rightBracket)) {
    tokens.take();
    return OrvelDocument::array(std::move(values));
  }
  while (true) {
    values.push_back(parseValue(tokens));
    if (!tokens.nextIs(K::comma)) break;
    tokens.take();
    // Allows [1,] in the same way, but not holes: in [1,,2] the second comma reaches parseValue
    // and throws.
    if (tokens.nextIs(K::rightBracket)) break;
  }
  tokens.expect(K::rightBracket);
  return OrvelDocument::array(std::move(values));
}

// The integer part of a number as 24 hex digits. Negative values within 64 bits are
// written as their two's complement; values from 2^96 on (which 24 digits cannot hold)
// get a fresh id.
std::string objectIdHex(double number) {
  // Rounds toward zero first, so -0.5 counts as 0 and gives 24 zeros. NaN and the infinities fail
  // both range tests and end at the fresh id.
  const double whole = std::trunc(number);
  char buffer[32];
  // The signed cast comes first because converting a negative double straight to an unsigned type
  // is undefined, and the lower bound, -2^63, keeps that cast in range. For -1 the result is eight
  // zeros followed by sixteen f digits.
  if (whole >= -9223372036854775808.0 && whole < 0) {
    std::snprintf(buffer, sizeof buffer, "%024llx",
                  static_cast<unsigned long long>(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole))));
    return buffer;
  }
  if (whole >= 0 && whole < 79228162514264337593543950336.0) {  // 2^96
    // Split at 2^64 because 96 bits do not fit one unsigned long long. The bound above keeps high
    // under 2^32, so it fills at most 8 digits and low the other 16: 2^64 itself gives 00000001
    // and sixteen zeros.
    const double high = std::floor(whole / 18446744073709551616.0);  // 2^64
    const double low = whole - high * 18446744073709551616.0;
    std::snprintf(buffer, sizeof buffer, "%08llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return buffer;
  }
  return MongoShellParser::generateObjectIdHex();
}

// NumberLong(…) and NumberInt(…): a whole number, or its decimal text, within the range.
OrvelDocument wholeNumber(const std::string& name, const std::vector<OrvelDocument>& arguments, std::int64_t low,
                          std::int64_t high) {
  // Stays empty for a wrong argument count, another kind or unreadable text, so one test at the
  // end rejects these together with values out of range.
  std::optional<std::int64_t> value;
  if (arguments.size() == 1) {
    const auto& argument = arguments[0];
    if (argument.kind() == OrvelDocument::Kind::int_) {
      value = argument.intValue();
    } else if (argument.kind() == OrvelDocument::Kind::string) {
      const std::string& text = argument.stringValue();
      std::int64_t parsed = 0;
      // from_chars accepts neither leading space nor a plus sign and reports overflow through
      // error. The test on end refuses leftover text: "42" gives 42, "42abc" gives nothing.
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
      if (!text.empty() && error == std::errc() && end == text.data() + text.size()) value = parsed;
    }
  }
  if (!value || *value < low || *value > high)
    throw MongoShellParseError::unexpectedToken(name + "(...) expects a whole number within its range");
  return OrvelDocument::fromInt(*value);
}

// Arguments are parsed before the name is looked at, so a fault inside them is reported ahead of
// an unknown name. Date gets here only after new, since parseValue reads it bare as a string.
OrvelDocument parseConstructorCall(const std::string& name, Tokens& tokens) {
  const std::vector<OrvelDocument> arguments = parseArguments(tokens);
  if (name == "NumberLong")
    return wholeNumber(name, arguments, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  // NumberInt(2147483648) throws, being one past the 32-bit maximum. Within range the result comes
  // from the same fromInt as NumberLong's.
  if (name == "NumberInt")
    return wholeNumber(name, arguments, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  if (name == "ObjectId") {
    if (!arguments.empty() && arguments[0].kind() == OrvelDocument::Kind::string)
      return OrvelDocument::objectID(arguments[0].stringValue());
    if (!arguments.empty() && arguments[0].kind() == OrvelDocument::Kind::int_)
      return OrvelDocument::objectID(objectIdHex(static_cast<double>(arguments[0].intValue())));
    if (!arguments.empty() && arguments[0].kind() == OrvelDocument::Kind::double_)
      return OrvelDocument::objectID(objectIdHex(arguments[0].doubleValue()));
    return OrvelDocument::objectID(MongoShellParser::generateObjectIdHex());
  }
  if (name == "ISODate" || name == "Date") {
    if (arguments.empty())
      return OrvelDocument::date(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
    // A first argument of another kind and a string that parseMongoDate cannot read both fall
    // through to the throw below.
    if (arguments[0].kind() == OrvelDocument::Kind::string)
      if (auto instant = MongoShellParser::parseMongoDate(arguments[0].stringValue()))
        return OrvelDocument::date(*instant);
    throw MongoShellParseError::unexpectedToken(name + "(...) expects an ISO8601 date string");
  }
  throw MongoShellParseError::unexpectedToken("unknown constructor " + name);
}

OrvelDocument parseValue(Tokens& tokens) {
  // Held until this value is complete, so siblings share a level and only the values inside this
  // one count deeper.
  const Tokens::Nesting nesting(tokens);
  const Token* next = tokens.peek();
  if (!next) throw MongoShellParseError::unexpectedEnd();
  switch (next->kind()) {
    case K::identifier: {
      std::string word = tokens.take().text();
      // These four work without new. Any other bare word becomes a string, so {status: active}
      // holds "active"; if a "(" follows such a word, the caller fails on it.
      if (word == "ObjectId" || word == "ISODate" || word == "NumberLong" || word == "NumberInt")
        return parseConstructorCall(word, tokens);
      return OrvelDocument::string(std::move(word));
    }
    case K::string: return OrvelDocument::string(tokens.take().text());
    case K::number: {
      const Token number = tokens.take();
      // A whole number is read exactly, before any fallback to a double.
      if (number.exactInteger()) return OrvelDocument::fromInt(*number.exactInteger());
      const double value = number.numberValue();
      // The limit of 10^18 lies well inside the 64-bit range, so the cast cannot overflow.
      // Fractions, larger values and infinities stay doubles.
      if (value == std::trunc(value) && std::fabs(value) < 1e18)
        return OrvelDocument::fromInt(static_cast<std::int64_t>(value));
      return OrvelDocument::fromDouble(value);
    }
    case K::leftBrace: return parseObject(tokens);
    case K::leftBracket: return parseArray(tokens);
    case K::keywordTrue: tokens.take(); return OrvelDocument::fromBool(true);
    case K::keywordFalse: tokens.take(); return OrvelDocument::fromBool(false);
    case K::keywordNull: tokens.take(); return OrvelDocument::null();
    case K::keywordNew: {
      tokens.take();
      const std::string name = tokens.expectIdentifier();
      return parseConstructorCall(name, tokens);
    }
    default: throw MongoShellParseError::unexpectedToken(next->description(), "unexpected " + next->inWords());
  }
}

// db "." collection "." call ("." call)*
MongoShellStatement parseSingleStatement(std::vector<Token> pieceTokens) {
  Tokens tokens(std::move(pieceTokens));
  // Taken without a look, since parse calls this only when the first token is db.
  tokens.take();  // db
  tokens.expect(K::dot);
  MongoShellStatement statement;
  statement.collection = tokens.expectIdentifier();
  tokens.expect(K::dot);
  statement.calls.push_back(parseCall(tokens));
  while (!tokens.atEnd()) {
    // Only a dot may follow a complete call. Two statements parted by a line break alone end up
    // here, hence an error that mentions the semicolon.
    if (!tokens.nextIs(K::dot)) throw MongoShellParseError::trailingTokens();
    tokens.take();
    statement.calls.push_back(parseCall(tokens));
  }
  return statement;
}

// Fixed-width decimal digits at `at`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Moved only after all the digits are read, so a failed call leaves the position where it was.
  at += count;
  return value;
}

// Advances on a match only, so a caller can ignore the result to make a character optional, as
// parseMongoDate does for the colon in a zone offset.
bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The month indexes the table and must be 1 to 12. February has 29 days in 2000 and 2024, but 28
// in 1900 and 2023.
int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// One walk over the characters with two pieces of state, the open quote and the bracket depth. For
// db.a.find({x: ";"}); use b it gives two pieces: the quoted semicolon stays in the first, and the
// one that cuts is dropped.
std::vector<std::string> MongoShellParser::splitStatements(std::string_view script) {
  std::vector<std::string> pieces;
  std::vector<mongoshell::Character> piece;
  // A piece that holds only a comment is not blank, so it is kept here and left for parse to skip.
  auto keep = [&] {
    std::string text;
    bool blank = true;
    for (const auto& c : piece) {
      text += c.text;
      blank = blank && c.isWhiteSpace();
    }
    if (!blank) pieces.push_back(std::move(text));
    piece.clear();
  };
  const std::vector<mongoshell::Character> chars = mongoshell::characters(script);
  std::optional<char> openQuote;
  int depth = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto& c = chars[i];
    if (openQuote) {
      piece.push_back(c);
      // An escaped character goes in together with its backslash, so \" does not close the string.
      // Without a closing quote, the rest of the script stays in this piece.
      if (c.is('\\') && i + 1 < chars.size())
        piece.push_back(chars[++i]);
      else if (c.is(*openQuote))
        openQuote.reset();
    } else if (c.is('/') && i + 1 < chars.size() && (chars[i + 1].is('/') || chars[i + 1].is('*'))) {
      // A comment stays in the statement's text, but a quote or semicolon inside it
      // neither opens a string nor ends the statement.
      const bool line = chars[i + 1].is('/');
      piece.push_back(c);
      piece.push_back(chars[++i]);
      while (i + 1 < chars.size()) {
        const auto& next = chars[i + 1];
        // The line break is left to the outer loop, which adds it as plain text. Without it the
        // next line would become part of the comment when the piece is tokenized.
        if (line && (next.is('\n') || next.is('\r'))) break;
        if (!line && next.is('*') && i + 2 < chars.size() && chars[i + 2].is('/')) {
          piece.push_back(chars[++i]);
          piece.push_back(chars[++i]);
          break;
        }
        piece.push_back(chars[++i]);
      }
    } else if (c.is('\'') || c.is('"')) {
      piece.push_back(c);
      openQuote = c.text[0];
    } else if (c.is('(') || c.is('{') || c.is('[')) {
      piece.push_back(c);
      ++depth;
    } else if (c.is(')') || c.is('}') || c.is(']')) {
      piece.push_back(c);
      --depth;
    } else if (c.is(';') && depth == 0) {
      keep();
    } else {
      piece.push_back(c);
    }
  }
  // The last statement needs no semicolon after it.
  keep();
  return pieces;
}

std::vector<MongoShellStatement> MongoShellParser::parse(std::string_view script) {
  const std::vector<std::string> pieces = splitStatements(script);
  std::vector<MongoShellStatement> statements;
  for (const std::string& piece : pieces) {
    // Runs before the test for db, so a lexer error in a piece that would be skipped still ends
    // the script.
    std::vector<Token> tokens = MongoShellLexer::tokenize(piece);
    if (tokens.empty() || tokens.front() != Token::identifier("db")) continue;
    MongoShellStatement statement = parseSingleStatement(std::move(tokens));
    statement.rawText = trimmedWhiteSpace(mongoshell::characters(piece));
    statements.push_back(std::move(statement));
  }
  // An empty or blank script has no pieces and gives an empty list. One with pieces but no db
  // statement, such as use shop alone, throws.
  if (!pieces.empty() && statements.empty()) throw MongoShellParseError::expectedDbPrefix();
  return statements;
}

std::optional<Instant> MongoShellParser::parseMongoDate(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !literal(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !literal(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  // Evaluated left to right, so daysInMonth sees only a month in range. 2023-02-29 is turned away
  // here.
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  civil::DateTime fields;
  fields.year = *year;
  fields.month = *month;
  fields.day = *day;
  // Reads fields by reference, so each return uses the parts filled in by then. The offset is
  // subtracted because clocks east of UTC run ahead: 02:00:00+02:00 is 00:00:00 UTC.
  auto instant = [&](std::int64_t offsetSeconds) {
    return Instant(std::chrono::microseconds(civil::toMicroseconds(fields) - offsetSeconds * 1'000'000));
  };
  if (at == text.size()) return instant(0);

  const bool isoSeparator = text[at] == 'T';
  if (!isoSeparator && text[at] != ' ') return std::nullopt;
  ++at;
  const auto hour = digits(text, at, 2);
  if (!hour || !literal(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || !literal(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  fields.hour = *hour;
  fields.minute = *minute;
  fields.second = *second;
  if (at == text.size()) return instant(0);  // no zone: UTC
  // After a space separator the text has to end at the seconds; only the T form goes on to a
  // fraction or zone.
  if (!isoSeparator) return std::nullopt;

  // Fractional seconds need a zone after them.
  if (literal(text, at, '.')) {
    // The first digit is worth 100000 microseconds, so .123 adds 100000 + 20000 + 3000 = 123000.
    // After six digits the scale reaches 0, so further digits are read but add nothing.
    int scale = 100000;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fields.microsecond += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  if (literal(text, at, 'Z')) return at == text.size() ? std::optional(instant(0)) : std::nullopt;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto offsetHours = digits(text, at, 2);
    // The result is ignored on purpose: +05:30 and +0530 are both read.
    literal(text, at, ':');
    const auto offsetMinutes = digits(text, at, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59 || at != text.size())
      return std::nullopt;
    return instant(sign * (*offsetHours * 3600 + *offsetMinutes * 60));
  }
  return std::nullopt;
}

std::string MongoShellParser::generateObjectIdHex() {
  using namespace std::chrono;
  // Seconds before 1970 or past 2106 wrap around the 32 bits.
  const auto seconds = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(floor<std::chrono::seconds>(system_clock::now()).time_since_epoch().count()));
  const std::string random = crypto::randomBytes(8);
  // Goes through unsigned char because char may be signed, and a byte from 0x80 up would then be
  // sign-extended and spoil the bits joined below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(random[i])); };
  const unsigned first = (byte(0) << 16) | (byte(1) << 8) | byte(2);
  const unsigned middle = (byte(3) << 8) | byte(4);
  const unsigned last = (byte(5) << 16) | (byte(6) << 8) | byte(7);
  char buffer[32];
  // 8 digits of time, then 6, 4 and 6 digits from 3, 2 and 3 random bytes, make the 24.
  std::snprintf(buffer, sizeof buffer, "%08x%06x%04x%06x", static_cast<unsigned>(seconds), first, middle, last);
  return buffer;
}

}  // namespace orvel
