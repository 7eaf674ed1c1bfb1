/*
 * Runs MongoShellLexer::tokenize over tables of short scripts and compares the outcome as text.
 * The helper lex turns a thrown MongoShellLexError into a value, so a row can ask for tokens or
 * for an error, and describe joins the tokens into one line. The last test covers what that text
 * cannot show, such as equality between tokens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "OrvelDataSourceKit/MongoShellLexer.h"

using namespace orvel;
using T = MongoShellToken;
using K = MongoShellToken::Kind;

namespace {

// An empty list gives an empty string, which is what the rows with only blanks or comments expect.
std::string describe(const std::vector<T>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += (out.empty() ? "" : " ") + t.description();
  return out;
}

// Only MongoShellLexError becomes a value; another exception passes through and fails the test.
std::variant<std::vector<T>, MongoShellLexError> lex(std::string_view text) {
  try {
    return MongoShellLexer::tokenize(text);
  } catch (const MongoShellLexError& error) {
    return error;
  }
}

}  // namespace

TEST(MongoShellLexer, Tokenizes) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"", ""},
      {" \n\t// only a comment\n/* and a block */ ", ""},
      {"db.users.find({ age: -3.5, name: 'Ann' })",
       "identifier(\"db\") dot identifier(\"users\") dot identifier(\"find\") leftParen leftBrace "
       "identifier(\"age\") colon number(-3.5) comma identifier(\"name\") colon string(\"Ann\") rightBrace rightParen"},
      {"[ ] ; true false null new True NULL", "leftBracket rightBracket semicolon keywordTrue keywordFalse keywordNull "
                                              "keywordNew identifier(\"True\") identifier(\"NULL\")"},
      {"'a\\nb'", "string(\"anb\")"},
      {"'it\\'s' \"it's\" 'say \"hi\"' 'a\\\\b'",
       "string(\"it's\") string(\"it's\") string(\"say \\\"hi\\\"\") string(\"a\\\\b\")"},
      {"'line\nbreak; {x}'", "string(\"line\\nbreak; {x}\")"},
      {"007 -0 7. -.5 0.25", "number(7.0) number(-0.0) number(7.0) number(-0.5) number(0.25)"},
      {".5", "dot number(5.0)"},
      {"1e5", "number(1.0) identifier(\"e5\")"},
      {"12345678901234567890", "number(1.2345678901234567e+19)"},
      {"$match a$b _x $", "identifier(\"$match\") identifier(\"a$b\") identifier(\"_x\") identifier(\"$\")"},
      {"café naïve", "identifier(\"café\") identifier(\"naïve\")"},
      {"x // c ; ' \n y", "identifier(\"x\") identifier(\"y\")"},
      // A CR LF pair is one character, not a line feed: the comment runs on.
      {"x // c\r\ny", "identifier(\"x\")"},
      {"a /* never closed ; 'x", "identifier(\"a\")"},
      {"a /*/ b */ c", "identifier(\"a\") identifier(\"c\")"},
      {"x\u00a0\u2003y", "identifier(\"x\") identifier(\"y\")"},
  };
  for (const auto& c : cases) {
    const auto result = lex(c.text);
    // The message reads the error out of the variant, which works because it is evaluated only
    // when the check fails, and then the variant holds the error.
    ASSERT_TRUE(std::holds_alternative<std::vector<T>>(result))
        << c.text << ": " << std::get<MongoShellLexError>(result).description();
    EXPECT_EQ(describe(std::get<std::vector<T>>(result)), c.tokens) << c.text;
  }
}

TEST(MongoShellLexer, Refuses) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A malformed number is reported by its first character, so 1.2.3 names "1". A minus with a
  // blank after it is refused, since it belongs to no number. A control character appears in
  // escaped form, which keeps the message readable.
  const Case cases[] = {
      {"'open", "A string is not closed: a quote is missing"},
      {"\"open\\", "A string is not closed: a quote is missing"},
      {"'a\\'", "A string is not closed: a quote is missing"},
      {"- 1", "Unexpected character \"-\""},
      {"1.2.3", "Unexpected character \"1\""},
      {"x = 1", "Unexpected character \"=\""},
      {"const x = db.c.find()", "Unexpected character \"=\""},
      {"a + b", "Unexpected character \"+\""},
      {"a / b", "Unexpected character \"/\""},
      {"`t`", "Unexpected character \"`\""},
      {"@x", "Unexpected character \"@\""},
      {"#", "Unexpected character \"#\""},
      {"½", "Unexpected character \"½\""},
      {"\xd9\xa3", "Unexpected character \"\xd9\xa3\""},  // a digit of another script
      {"\"", "A string is not closed: a quote is missing"},
      {"\x01", "Unexpected character \"\\u{1}\""},
  };
  for (const auto& c : cases) {
    const auto result = lex(c.text);
    ASSERT_TRUE(std::holds_alternative<MongoShellLexError>(result)) << c.text;
    EXPECT_EQ(std::get<MongoShellLexError>(result).description(), c.error) << c.text;
  }
  // The error holds the bare character; the quotes around it are added by description().
  EXPECT_EQ(std::get<MongoShellLexError>(lex("x=1")), MongoShellLexError::unexpectedCharacter("="));
}

TEST(MongoShellLexer, TokenEquality) {
  EXPECT_EQ(T::number(0.0), T::number(-0.0));
  EXPECT_NE(T::number(1), T::number(2));
  EXPECT_NE(T::identifier("a"), T::string("a"));
  EXPECT_EQ(T::of(K::comma), T::of(K::comma));
  // Zero and minus zero compare equal, so only the sign bit shows that the lexer kept the minus.
  EXPECT_TRUE(std::signbit(MongoShellLexer::tokenize("-0")[0].numberValue()));
  EXPECT_EQ(T::number(5).description(), "number(5.0)");
  EXPECT_EQ(T::number(1e16).description(), "number(1e+16)");
  EXPECT_EQ(T::string("a\tb").description(), "string(\"a\\tb\")");
}
