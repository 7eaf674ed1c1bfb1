/*
 * Follows MongoShellParser from script text to statements: splitting, chained calls, literals,
 * constructors, error texts and the nesting limit. The helpers build on each other: parse turns a
 * thrown error into its text, parsed reports such a text as a test failure, and value wraps one
 * literal in a call and returns the argument read from it. Most tests use these helpers; the
 * others call the parser directly, where an unexpected exception ends the whole test.
 */
#include <gtest/gtest.h>

#include <limits>

#include <chrono>
#include <regex>
#include <variant>

#include "OrvelDataSourceKit/MongoShellLexer.h"
#include "OrvelDataSourceKit/MongoShellParser.h"

using namespace orvel;
using Doc = OrvelDocument;

namespace {

// The parsed statements, or the error's text.
std::variant<std::vector<MongoShellStatement>, std::string> parse(std::string_view script) {
  // Both error types are caught because tokenizing happens inside the parser, so a lexer error
  // comes out of the same call.
  try {
    return MongoShellParser::parse(script);
  } catch (const MongoShellParseError& error) {
    return error.description();
  } catch (const MongoShellLexError& error) {
    return error.description();
  }
}

// An error marks the test as failed but still returns an empty list, so callers must check the
// size before they index it.
std::vector<MongoShellStatement> parsed(std::string_view script) {
  auto result = parse(script);
  if (auto* error = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << script << ": " << *error;
    return {};
  }
  return std::get<0>(result);
}

// The first argument of the first call of the only statement of `db.c.f(<value>)`.
Doc value(const std::string& text) {
  const auto statements = parsed("db.c.f(" + text + ")");
  // The number of statements is tested first, since statements[0] must not be touched on an empty
  // list. A text that yields two arguments fails here instead of having only its first one tested.
  if (statements.size() != 1 || statements[0].calls[0].arguments.size() != 1) {
    ADD_FAILURE() << text;
    return {};
  }
  return statements[0].calls[0].arguments[0];
}

Doc obj(Doc::Object pairs) { return Doc::object(std::move(pairs)); }
// Builds an instant in UTC. Fractions are given in microseconds, so .123 seconds is 123000, and a
// date alone means midnight.
Instant utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int micro = 0) {
  using namespace std::chrono;
  return Instant(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s) + microseconds(micro));
}
// regex_match has to cover the whole text, so 23 or 25 digits fail, and so do capital letters.
bool isHex24(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{24}")); }

}  // namespace

TEST(MongoShellParser, Scripts) {
  EXPECT_TRUE(parsed("").empty());
  // Nothing but blanks and semicolons gives no statements and no error. A script that has text but
  // no db statement, such as a lone comment, is refused instead; the error table has that case.
  EXPECT_TRUE(parsed(" ;\n ; ;").empty());

  // The use piece is dropped, and the raw text of the next statement loses the blank that followed
  // the semicolon.
  auto statements = parsed("use shop; db.orders.find()");
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0], (MongoShellStatement{"orders", {{"find", {}}}, "db.orders.find()"}));

  // Calls are kept in the order they are written, each with its own arguments.
  statements = parsed("db.orders.find({ status: 'A' }).sort({ ts: -1 }).limit(10)");
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].calls,
            (std::vector<MongoShellCall>{{"find", {obj({{"status", Doc::string("A")}})}},
                                         {"sort", {obj({{"ts", Doc::fromInt(-1)}})}},
                                         {"limit", {Doc::fromInt(10)}}}));

  // The semicolon inside the string splits nothing. Raw text ends before the separating semicolon
  // and without the blanks around it, and a comment after the last semicolon adds no third
  // statement.
  statements = parsed("db.a.insertOne({x: ';'}); db.b.find({$or: [{a: 1}, {b: 2}]})  ;\n  // trailing\n");
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0].rawText, "db.a.insertOne({x: ';'})");
  EXPECT_EQ(statements[1].collection, "b");
  EXPECT_EQ(statements[1].rawText, "db.b.find({$or: [{a: 1}, {b: 2}]})");

  // Comments inside a statement stay in its raw text; declarations are skipped.
  statements = parsed("let x; /* c */ db.c.find() // note\n");
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].rawText, "/* c */ db.c.find() // note");
}

// Whole numbers become ints, so 2.0 gives 2 and -0 gives a plain 0. A bare name such as active is
// read as a string. Objects and arrays accept a comma before the closing bracket, unlike the
// arguments of a call, and a repeated key keeps both of its pairs.
TEST(MongoShellParser, Values) {
  struct Case {
    const char* text;
    // A date without a zone is taken as UTC. With an offset, the offset is subtracted: 10:30 at
    // +02:00 is 08:30 UTC, and half a second past midnight at -01:30 is 01:30:00.5.
    Doc expected;
  };
  // A number given to ObjectId loses its fraction and is written in hex, padded with zeros to 24
  // digits: 255 ends in ff and 2.9 ends in 2. A negative number uses its 64-bit two's complement
  // form, so -1 is eight zeros and sixteen f. Larger numbers go past 64 bits: 18446744073709551616
  // is 2^64, a 1 followed by sixteen hex zeros.
  const Case cases[] = {
      {"12", Doc::fromInt(12)},
      {"2.0", Doc::fromInt(2)},
      {"-0", Doc::fromInt(0)},
      {"2.5", Doc::fromDouble(2.5)},
      // Whole numbers are read exactly as 64-bit integers, not through a double.
      {"123456789012345678", Doc::fromInt(123456789012345678)},
      {"999999999999999999", Doc::fromInt(999999999999999999)},
      {"1000000000000000000", Doc::fromInt(1000000000000000000)},
      {"'x'", Doc::string("x")},
      {"active", Doc::string("active")},
      {"true", Doc::fromBool(true)},
      {"false", Doc::fromBool(false)},
      {"null", Doc::null()},
      {"{ a: 1, }", obj({{"a", Doc::fromInt(1)}})},
      {"[1, 2, ]", Doc::array({Doc::fromInt(1), Doc::fromInt(2)})},
      {"[]", Doc::array({})},
      {"{}", obj({})},
      {"{ 'my key': 1, \"x\": true, y: null }",
       obj({{"my key", Doc::fromInt(1)}, {"x", Doc::fromBool(true)}, {"y", Doc::null()}})},
      {"{ a: 1, a: 2 }", obj({{"a", Doc::fromInt(1)}, {"a", Doc::fromInt(2)}})},
      {"{ $set: { 'a.b': [ {}, [] ] } }",
       obj({{"$set", obj({{"a.b", Doc::array({obj({}), Doc::array({})})}})}})},
      {"ObjectId('abc')", Doc::objectID("abc")},
      {"ObjectId(255)", Doc::objectID("0000000000000000000000ff")},
      {"new ObjectId(2.9)", Doc::objectID("000000000000000000000002")},
      {"ObjectId(-1)", Doc::objectID("00000000ffffffffffffffff")},
      {"ObjectId(4294967296)", Doc::objectID("000000000000000100000000")},
      {"ObjectId(18446744073709551616)", Doc::objectID("000000010000000000000000")},
      {"ISODate('2024-01-15')", Doc::date(utc(2024, 1, 15))},
      {"new Date('2024-01-15T10:30:00Z')", Doc::date(utc(2024, 1, 15, 10, 30))},
      {"new Date('2024-01-15 10:30:00')", Doc::date(utc(2024, 1, 15, 10, 30))},
      {"new Date('2024-01-15T10:30:00')", Doc::date(utc(2024, 1, 15, 10, 30))},
      {"ISODate('2024-01-15T10:30:00.123Z')", Doc::date(utc(2024, 1, 15, 10, 30, 0, 123000))},
      {"ISODate('2024-01-15T10:30:00+02:00')", Doc::date(utc(2024, 1, 15, 8, 30))},
      {"ISODate('2024-02-29T00:00:00.5-01:30')", Doc::date(utc(2024, 2, 29, 1, 30, 0, 500000))},
  };
  for (const auto& c : cases) {
    const Doc v = value(c.text);
    EXPECT_EQ(v, c.expected) << c.text;
    EXPECT_EQ(v.kind(), c.expected.kind()) << c.text;
  }
}

TEST(MongoShellParser, FreshValues) {
  // With no argument, or with one that is neither text nor a number, ObjectId makes a new id
  // instead of failing. Its value cannot be foretold, so only its form is checked.
  for (const char* text : {"ObjectId()", "new ObjectId()", "ObjectId({})", "ObjectId(true)", "ObjectId(null)"}) {
    const Doc id = value(text);
    ASSERT_EQ(id.kind(), Doc::Kind::objectID) << text;
    EXPECT_TRUE(isHex24(id.stringValue())) << id.stringValue();
  }
  // A number too large for 24 digits still gives 24 digits.
  EXPECT_TRUE(isHex24(value("ObjectId(" + std::string(40, '9') + ")").stringValue()));

  // The clock is read before the id is made, and the two are compared in whole seconds. A second
  // may pass between the two steps, hence the allowed difference of 1.
  const auto before = std::chrono::system_clock::now();
  const std::string fresh = MongoShellParser::generateObjectIdHex();
  ASSERT_TRUE(isHex24(fresh));
  // The first eight hex digits of a generated id hold the seconds since the Unix epoch.
  const auto seconds = std::stoll(fresh.substr(0, 8), nullptr, 16);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_LE(std::llabs(seconds - now), 1);
  // Compares only the sixteen digits after the time. Whole ids could differ merely because the
  // second changed, and that would hide a tail that repeats.
  EXPECT_NE(MongoShellParser::generateObjectIdHex().substr(8), fresh.substr(8));

  const Doc date = value("new Date()");
  ASSERT_EQ(date.kind(), Doc::Kind::date);
  // The system clock may be finer than the microseconds of a date, so it is rounded down before
  // the subtraction.
  EXPECT_LE(std::chrono::abs(date.dateValue() - std::chrono::floor<std::chrono::microseconds>(before)),
            std::chrono::minutes(1));
}

TEST(MongoShellParser, Errors) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Some faults show up one token late. In 1e18 the lexer gives the number 1 and the name e18, so
  // the parser complains about the name. Date without new is read as a bare name, so the bracket
  // after it is the surprise, while ISODate works without new. Date texts are matched strictly: a
  // blank between date and time is accepted without a zone but not with Z, a fraction without a
  // zone is refused, and 30 February is no date.
  const Case cases[] = {
      {"// only comments", "A statement must start with \"db.\""},
      {"use shop; show dbs", "A statement must start with \"db.\""},
      {"db.c", "Syntax error: expected \".\" but found the end of the statement"},
      {"db.c.find", "Syntax error: expected \"(\" but found the end of the statement"},
      {"db.c.find() x", "Unexpected text after a complete call: end each statement with \";\""},
      {"db.c.find(", "The statement ends before it is complete"},
      {"db.c.f(1, )", "Syntax error: unexpected \")\""},
      {"db.c.f(,)", "Syntax error: unexpected \",\""},
      {"db.c.f({ 1: 'a' })", "Syntax error: expected an object key"},
      {"db.c.f({ null: 1 })", "Syntax error: expected an object key"},
      {"db.c.f({ a: 1, ", "Syntax error: expected an object key"},
      {"db.c.f({ a 1 })", "Syntax error: expected \":\" but found the number 1"},
      {"db.c.f({ c: 1e18 })", "Syntax error: expected \"}\" but found the name \"e18\""},
      {"db.c.f([1 2])", "Syntax error: expected \"]\" but found the number 2"},
      {"db.c.f(new Foo())", "Syntax error: unknown constructor Foo"},
      {"db.c.f(new 5.5)", "Syntax error: expected a name but found the number 5.5"},
      {"db.c.f(new Date(5))", "Syntax error: Date(...) expects an ISO8601 date string"},
      {"db.c.f(ISODate('yesterday'))", "Syntax error: ISODate(...) expects an ISO8601 date string"},
      {"db.c.f(ISODate('2024-02-30'))", "Syntax error: ISODate(...) expects an ISO8601 date string"},
      {"db.c.f(ISODate('2024-01-15 10:30:00Z'))", "Syntax error: ISODate(...) expects an ISO8601 date string"},
      {"db.c.f(ISODate('2024-01-15T10:30:00.1'))", "Syntax error: ISODate(...) expects an ISO8601 date string"},
      {"db.c.f(Date('2024-01-15'))", "Syntax error: expected \")\" but found \"(\""},
      {"db.getCollection('x').find()", "Syntax error: expected \".\" but found \"(\""},
      // A dotted collection name reads its second part as a method without arguments.
      {"db.system.users.find()", "Syntax error: expected \"(\" but found \".\""},
      {"db['x'].find()", "Syntax error: expected \".\" but found \"[\""},
      {"db.true.find()", "Syntax error: expected a name but found the word true"},
      {"const x = db.c.find()", "Unexpected character \"=\""},
      {"use x; db.c.find('open)", "A string is not closed: a quote is missing"},
      {"db.c.f({ a: 1 } 'x')", "Syntax error: expected \")\" but found the string \"x\""},
      // One bad statement stops the script, also a later one.
      {"db.a.find(); db.b.find(", "The statement ends before it is complete"},
      // A lexer fault stops the script even in a piece that would be skipped.
      {"show = 1; db.c.find()", "Unexpected character \"=\""},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.script);
    // The variant is checked first, since std::get on a script that parsed would throw and end the
    // loop without naming the row.
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.script;
    EXPECT_EQ(std::get<std::string>(result), c.error) << c.script;
  }
  // No text a user reads names a token by its internal name; the error's message keeps
  // the tokens' textual form.
  for (const auto& c : cases)
    for (const char* internal : {"leftParen", "rightParen", "leftBrace", "rightBrace", "leftBracket", "rightBracket",
                                 "comma", "colon", "dot", "semicolon", "identifier", "keyword", "got end"})
      EXPECT_EQ(std::get<std::string>(parse(c.script)).find(internal), std::string::npos) << c.script;
  // For this same script the table above expects a bracket sign and "the end of the statement"
  // from description(), while message() keeps the token names.
  try {
    MongoShellParser::parse("db.c.find");
    ADD_FAILURE() << "parsed";
  } catch (const MongoShellParseError& error) {
    EXPECT_EQ(error.message(), "expected leftParen, got end");
  }
  // Two errors built apart with the same text must be equal. The quotes and the backslash also
  // show that the text reaches the user without being escaped again.
  EXPECT_EQ(MongoShellParseError::unexpectedToken("a \"b\" \\"),
            MongoShellParseError::unexpectedToken("a \"b\" \\"));
  EXPECT_EQ(MongoShellParseError::unexpectedToken("a \"b\" \\").description(),
            "Syntax error: a \"b\" \\");
}

TEST(MongoShellParser, WholeNumbersAreExactAnd64BitConstructorsRead) {
  struct Case {
    const char* literal;
    OrvelDocument value;
  };
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a detour through
  // a double would change it. The smallest 64-bit integer needs its minus before the range is
  // judged: the same digits without the minus are too large and become a double.
  const Case cases[] = {
      {"9007199254740993", OrvelDocument::fromInt(9007199254740993LL)},
      {"-9223372036854775808", OrvelDocument::fromInt(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775807", OrvelDocument::fromInt(std::numeric_limits<std::int64_t>::max())},
      {"1000000000000000001", OrvelDocument::fromInt(1000000000000000001LL)},
      {"9223372036854775808", OrvelDocument::fromDouble(9223372036854775808.0)},  // beyond 64 bits
      {"2.5", OrvelDocument::fromDouble(2.5)},
      {"3.0", OrvelDocument::fromInt(3)},
      {"NumberLong(\"9007199254740993\")", OrvelDocument::fromInt(9007199254740993LL)},
      {"NumberLong(42)", OrvelDocument::fromInt(42)},
      {"new NumberLong('-7')", OrvelDocument::fromInt(-7)},
      {"NumberInt(5)", OrvelDocument::fromInt(5)},
      {"NumberInt(\"-2147483648\")", OrvelDocument::fromInt(-2147483648LL)},
  };
  for (const auto& c : cases) {
    const auto statements = MongoShellParser::parse(std::string("db.c.insertOne({v: ") + c.literal + "})");
    ASSERT_EQ(statements.size(), 1u) << c.literal;
    EXPECT_EQ(statements[0].calls[0].arguments[0], OrvelDocument::object({{"v", c.value}})) << c.literal;
  }
  // The refused inputs are one above the 32-bit maximum, digits followed by a letter, no argument,
  // a fraction, and one above the 64-bit maximum. A bare literal of that last size falls back to a
  // double, but NumberLong must not.
  for (const char* refused : {"NumberInt(2147483648)", "NumberLong('12x')", "NumberLong()", "NumberInt(2.5)",
                              "NumberLong(\"9223372036854775808\")"}) {
    EXPECT_THROW(MongoShellParser::parse(std::string("db.c.insertOne({v: ") + refused + "})"), MongoShellParseError)
        << refused;
  }
}

TEST(MongoShellParser, SplitsStatements) {
  // Splitting only cuts: the blank in front of b stays, and it is parse that trims the raw text.
  EXPECT_EQ(MongoShellParser::splitStatements("a; b;c"), (std::vector<std::string>{"a", " b", "c"}));
  // A semicolon splits only outside strings and brackets, so [1;2] stays whole. Pieces with
  // nothing but blanks are dropped.
  EXPECT_EQ(MongoShellParser::splitStatements("f(';'); g({a: [1;2]}) ;  ;\n"),
            (std::vector<std::string>{"f(';')", " g({a: [1;2]}) "}));
  // The script holds a backslash before the inner quote, so the string runs on and its semicolon
  // does not split.
  EXPECT_EQ(MongoShellParser::splitStatements("'a\\';b'; c"), (std::vector<std::string>{"'a\\';b'", " c"}));
  // After a closing bracket that was never opened, the semicolon no longer splits and the rest
  // stays in one piece.
  EXPECT_EQ(MongoShellParser::splitStatements(") ; x"), (std::vector<std::string>{") ; x"}));
  // Comments stay in the text, but their quotes and semicolons are not the script's.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commented = {
      {"a // don't; stop\n; b", {"a // don't; stop\n", " b"}},
      {"a /* it's; */ ; b", {"a /* it's; */ ", " b"}},
      {"a /*/ ; */ ; b", {"a /*/ ; */ ", " b"}},
      {"a /* never closed; 'x", {"a /* never closed; 'x"}},
      {"f('//'); g", {"f('//')", " g"}},
      {"// only a comment", {"// only a comment"}},
  };
  for (const auto& [script, pieces] : commented) EXPECT_EQ(MongoShellParser::splitStatements(script), pieces) << script;
  // The first comment holds a semicolon and quotes ahead of the real separator, and the second one
  // stands before db., so the parser has to pass over it to find the start of the statement.
  const auto statements = MongoShellParser::parse("db.a.find({}) // first; 'one'\n; /* then */ db.b.find({})");
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[1].collection, "b");
  // An apostrophe in a line comment opens no string: both statements are read.
  EXPECT_EQ(MongoShellParser::parse("// don't\ndb.c.find(); db.d.find()").size(), 2u);
}

// A pasted script nested absurdly deep is an error, not a stack overflow.
TEST(MongoShellParser, DeepNestingIsAnError) {
  // Puts the value 1 inside the given number of brackets: two levels of "[" give db.c.find([[1]]).
  const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
    std::string inner;
    for (std::size_t i = 0; i < levels; ++i) inner += open;
    inner += "1";
    for (std::size_t i = 0; i < levels; ++i) inner += close;
    return "db.c.find(" + inner + ")";
  };
  const std::string tooDeep = "Syntax error: values nested more than 256 levels deep";
  // Arrays and objects are tried in turn, since each kind must count toward the limit.
  for (auto [open, close] : {std::pair<std::string, std::string>{"[", "]"}, {"{a: ", "}"}}) {
    EXPECT_EQ(parse(nested(50000, open, close)), (std::variant<std::vector<MongoShellStatement>, std::string>(tooDeep)));
    // Index 0 is the list of statements, so this expects the script to parse without an error.
    EXPECT_EQ(parse(nested(MongoShellParser::kMaxNesting - 1, open, close)).index(), 0u);
  }
  // Nothing is closed here, yet the error must be about depth and not about an unfinished
  // statement. The limit therefore has to act on the way down, before the end of the text is
  // reached.
  std::string unclosed = "db.c.find(";
  for (int i = 0; i < 50000; ++i) unclosed += "[";
  EXPECT_EQ(parse(unclosed), (std::variant<std::vector<MongoShellStatement>, std::string>(tooDeep)));
}
