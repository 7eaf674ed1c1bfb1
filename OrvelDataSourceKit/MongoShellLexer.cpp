/*
 * Turns shell text into tokens in one left-to-right pass over grapheme clusters, and puts tokens
 * and errors into words for messages. The branch is chosen by the current character; strings,
 * numbers and words scan ahead with a second index and then move the main one past what they used.
 * Punctuation is tested before numbers, so a leading dot is a token of its own and ".5" gives a
 * dot and then 5. The first fault throws, and the tokens gathered so far are dropped.
 */
#include "OrvelDataSourceKit/MongoShellLexer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>

#include "OrvelDataSourceKit/MongoShellCharacters.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

// description() takes its names from this table through rawValue, so a new kind needs an entry
// here and a larger array size.
template <>
struct RawEnumCases<MongoShellToken::Kind> {
  using K = MongoShellToken::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 17> table{{
      {K::identifier, "identifier"},     {K::string, "string"},         {K::number, "number"},
      {K::leftParen, "leftParen"},       {K::rightParen, "rightParen"}, {K::leftBrace, "leftBrace"},
      {K::rightBrace, "rightBrace"},     {K::leftBracket, "leftBracket"}, {K::rightBracket, "rightBracket"},
      {K::comma, "comma"},               {K::colon, "colon"},           {K::dot, "dot"},
      {K::semicolon, "semicolon"},       {K::keywordTrue, "keywordTrue"}, {K::keywordFalse, "keywordFalse"},
      {K::keywordNull, "keywordNull"},   {K::keywordNew, "keywordNew"},
  }};
};

namespace {

// Shortest text that reads back as the same double; whole numbers keep a ".0", and
// exponent form is used below 1e-4 and from 1e16 on in magnitude.
std::string numberText(double value) {
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Zero is named separately because it lies below 1e-4 yet should print as "0.0". 5 converts to
  // "5" and gains ".0"; 1e16 takes the exponent form "1e+16" and gets no suffix.
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                      : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  if (plain && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Reads the whole text as a C-locale decimal number, or none.
std::optional<double> readNumber(const std::string& text) {
  // Made once and kept for the life of the process. Without it, a process locale with a decimal
  // comma would stop the reading at the dot.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (text.empty() || !cLocale) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // strtod_l stops at the first character it cannot use, so "1.2.3" ends after "1.2" and is
  // refused here.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// The whole text as a 64-bit integer (ASCII digits, an optional leading minus), or none.
std::optional<std::int64_t> readInteger(const std::string& text) {
  // "5.0" and whole numbers beyond 64 bits give none; their tokens then carry only the double.
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<MongoShellToken::Kind> punctuation(const mongoshell::Character& c) {
  using K = MongoShellToken::Kind;
  // A bracket followed by a combining mark is one longer character and does not count as
  // punctuation.
  if (c.text.size() != 1) return std::nullopt;
  switch (c.text[0]) {
    case '(': return K::leftParen;
    case ')': return K::rightParen;
    case '{': return K::leftBrace;
    case '}': return K::rightBrace;
    case '[': return K::leftBracket;
    case ']': return K::rightBracket;
    case ',': return K::comma;
    case ':': return K::colon;
    case '.': return K::dot;
    case ';': return K::semicolon;
    default: return std::nullopt;
  }
}

}  // namespace

bool MongoShellToken::operator==(const MongoShellToken& other) const {
  if (kind_ != other.kind_) return false;
  // The exact integer takes no part, so 5 and 5.0 are equal although only the first carries one.
  if (kind_ == Kind::number) return number_ == other.number_;
  // Punctuation and keywords have empty text, so for them the kind alone decides.
  return text_ == other.text_;
}

std::string MongoShellToken::description() const {
  const std::string name(rawValue(kind_));
  switch (kind_) {
    case Kind::identifier:
    case Kind::string: return name + "(" + mongoshell::quoted(text_) + ")";
    case Kind::number: return name + "(" + numberText(number_) + ")";
    default: return name;
  }
}

// The switch has no default, which lets compilers warn when a new kind is left out; the final
// return covers values outside the enum.
std::string MongoShellToken::kindInWords(Kind kind) {
  switch (kind) {
    case Kind::identifier: return "a name";
    case Kind::string: return "a string";
    case Kind::number: return "a number";
    case Kind::leftParen: return "\"(\"";
    case Kind::rightParen: return "\")\"";
    case Kind::leftBrace: return "\"{\"";
    case Kind::rightBrace: return "\"}\"";
    case Kind::leftBracket: return "\"[\"";
    case Kind::rightBracket: return "\"]\"";
    case Kind::comma: return "\",\"";
    case Kind::colon: return "\":\"";
    case Kind::dot: return "\".\"";
    case Kind::semicolon: return "\";\"";
    case Kind::keywordTrue: return "true";
    case Kind::keywordFalse: return "false";
    case Kind::keywordNull: return "null";
    case Kind::keywordNew: return "new";
  }
  return "a token";
}

std::string MongoShellToken::inWords() const {
  switch (kind_) {
    case Kind::identifier: return "the name " + mongoshell::quoted(text_);
    case Kind::string: return "the string " + mongoshell::quoted(text_);
    case Kind::number: {
      std::string text = numberText(number_);
      // Drops the suffix numberText adds to whole numbers, so 5 reads as "5" while 2.5 is
      // unchanged.
      if (text.ends_with(".0")) text.resize(text.size() - 2);
      return "the number " + text;
    }
    case Kind::keywordTrue:
    case Kind::keywordFalse:
    case Kind::keywordNull:
    case Kind::keywordNew: return "the word " + kindInWords(kind_);
    default: return kindInWords(kind_);
  }
}

MongoShellLexError::MongoShellLexError(Kind kind, std::string character)
    : kind_(kind), character_(std::move(character)) {
  // Built once here so that what() can hand out a pointer without allocating. It reads the member
  // character_, because the parameter has already been moved from.
  description_ = kind_ == Kind::unterminatedString ? "A string is not closed: a quote is missing"
                                                   : "Unexpected character " + mongoshell::quoted(character_);
}

// At the top of each pass `i` is the first unread character, and each branch either advances it or
// throws, so the loop ends. "find(5)" yields identifier, leftParen, number, rightParen; empty text
// yields no tokens.
std::vector<MongoShellToken> MongoShellLexer::tokenize(std::string_view text) {
  using K = MongoShellToken::Kind;
  const std::vector<mongoshell::Character> chars = mongoshell::characters(text);
  const std::size_t n = chars.size();
  std::vector<MongoShellToken> tokens;
  std::size_t i = 0;
  while (i < n) {
    const auto& c = chars[i];
    if (c.isWhiteSpace()) {
      ++i;
    } else if (c.is('/') && i + 1 < n && chars[i + 1].is('/')) {
      while (i < n && !chars[i].is('\n')) ++i;
    } else if (c.is('/') && i + 1 < n && chars[i + 1].is('*')) {
      std::size_t j = i + 2;
      while (j + 1 < n && !(chars[j].is('*') && chars[j + 1].is('/'))) ++j;
      i = j + 1 < n ? j + 2 : n;
    } else if (auto kind = punctuation(c)) {
      tokens.push_back(MongoShellToken::of(*kind));
      ++i;
    } else if (c.is('\'') || c.is('"')) {
      // Only the same quote character closes the string, so an apostrophe may stand inside double
      // quotes.
      const char quote = c.text[0];
      std::string value;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (chars[j].is('\\')) {
          if (j + 1 >= n) {
            value += chars[j].text;  // a final backslash is kept, and the string stays open
            ++j;
            break;
          }
          // The backslash is dropped and the next character taken as it stands, which keeps an
          // escaped quote from ending the string.
          value += chars[j + 1].text;
          j += 2;
        } else if (chars[j].is(quote)) {
          closed = true;
          ++j;
          break;
        } else {
          value += chars[j].text;
          ++j;
        }
      }
      if (!closed) throw MongoShellLexError::unterminatedString();
      tokens.push_back(MongoShellToken::string(std::move(value)));
      i = j;
    } else if (c.is('-') || c.isNumeric()) {
      // This local hides the function of the same name. A minus is taken only as the first
      // character, so "5-3" becomes the numbers 5 and -3.
      std::string numberText = c.text;
      std::size_t j = i + 1;
      while (j < n && (chars[j].isNumeric() || chars[j].is('.'))) numberText += chars[j++].text;
      const auto value = readNumber(numberText);
      // A lone "-", "½" or "1.2.3" ends here. The error names the first character of the run, "1"
      // in the last case.
      if (!value) throw MongoShellLexError::unexpectedCharacter(c.text);
      // Both readings are kept because a double rounds large integers: 9007199254740993 becomes
      // 9007199254740992, while the exact value stays intact.
      tokens.push_back(MongoShellToken::number(*value, readInteger(numberText)));
      i = j;
    } else if (c.isLetter() || c.is('_') || c.is('$')) {
      std::string word = c.text;
      std::size_t j = i + 1;
      while (j < n && (chars[j].isLetter() || chars[j].isNumeric() || chars[j].is('_') || chars[j].is('$')))
        word += chars[j++].text;
      // Compared only once the whole word is read, and with case: "newest" and "True" remain
      // identifiers.
      if (word == "true")
        tokens.push_back(MongoShellToken::of(K::keywordTrue));
      else if (word == "false")
        tokens.push_back(MongoShellToken::of(K::keywordFalse));
      else if (word == "null")
        tokens.push_back(MongoShellToken::of(K::keywordNull));
      else if (word == "new")
        tokens.push_back(MongoShellToken::of(K::keywordNew));
      else
        tokens.push_back(MongoShellToken::identifier(std::move(word)));
      i = j;
    } else {
      // Whatever no branch claims ends here, such as "=" or a slash that opens no comment.
      throw MongoShellLexError::unexpectedCharacter(c.text);
    }
  }
  return tokens;
}

}  // namespace orvel
