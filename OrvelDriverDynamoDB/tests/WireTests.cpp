/*
 * Checks DynamoDBWire, which converts DynamoDB's typed attribute values, such as {"N":"12"}, to
 * OrvelValue cells and finds the type declared for an attribute, and then how PartiQLDialect
 * writes cells back as literals. Together they cover both directions a cell travels. Input of the
 * wrong shape is expected to give a placeholder or fallback value, not an exception.
 */
#include "OrvelDriverDynamoDB/DynamoDBWire.h"

#include <gtest/gtest.h>

#include "OrvelDriverDynamoDB/PartiQLDialect.h"

namespace orvel {
namespace {

using JSON = DynamoDBJSON;

struct Case {
  std::string attributeValue;  // JSON text
  OrvelValue expected;
};

TEST(DynamoDBWireTest, AttributeValuesBecomeCells) {
  // At the top level, N becomes an integer only if it is an optional sign and digits that fit in
  // 64 bits: 9223372036854775807 does, one more does not. Everything else stays a decimal with its
  // text unchanged, so 12.0 and 1.50 keep their zeros. Inside M and L, an N that is not a number
  // is written as a JSON string, an empty value becomes null, and elements that are not objects
  // are dropped. Number sets keep their members as strings.
  const std::vector<Case> cases{
      {R"({"S":"abc"})", OrvelValue::text("abc")},
      {R"({"S":5})", OrvelValue::unknown("", "DynamoDB(S)")},
      {R"({"N":"12"})", OrvelValue::fromInt(12)},
      {R"({"N":"12.0"})", OrvelValue::decimal("12.0")},
      {R"({"N":"123456789012345678901234567890"})", OrvelValue::decimal("123456789012345678901234567890")},
      {R"({"N":"-0"})", OrvelValue::fromInt(0)},
      {R"({"N":"+0"})", OrvelValue::fromInt(0)},
      {R"({"N":"007"})", OrvelValue::fromInt(7)},
      {R"({"N":"9223372036854775807"})", OrvelValue::fromInt(INT64_MAX)},
      {R"({"N":"-9223372036854775808"})", OrvelValue::fromInt(INT64_MIN)},
      {R"({"N":"9223372036854775808"})", OrvelValue::decimal("9223372036854775808")},
      {R"({"N":"-9223372036854775809"})", OrvelValue::decimal("-9223372036854775809")},
      {R"({"N":"1.50"})", OrvelValue::decimal("1.50")},
      {R"({"N":"1E3"})", OrvelValue::decimal("1E3")},
      {R"({"N":"1e-7"})", OrvelValue::decimal("1e-7")},
      {R"({"N":" 1"})", OrvelValue::decimal(" 1")},
      {R"({"N":"+-5"})", OrvelValue::decimal("+-5")},
      {R"({"N":""})", OrvelValue::decimal("")},
      {R"({"BOOL":false})", OrvelValue::fromBool(false)},
      {R"({"NULL":true})", OrvelValue::null()},
      {R"({"NULL":false})", OrvelValue::unknown("", "DynamoDB(NULL)")},
      {R"({"B":"AAEC"})", OrvelValue::bytes(std::string("\x00\x01\x02", 3))},
      {R"({"B":"AAE"})", OrvelValue::unknown("AAE", "DynamoDB.B(invalid base64)")},
      {R"({"B":"no base64!"})", OrvelValue::unknown("no base64!", "DynamoDB.B(invalid base64)")},
      {R"({"M":{"a":{"N":"1"},"b":{"L":[{"S":"x"},{"N":"2.5"}]}}})", OrvelValue::json(R"({"a":1,"b":["x",2.5]})")},
      {R"({"M":{"a":"bare text"}})", OrvelValue::json("{}")},
      {R"({"L":[{"S":"x"},7,{"NULL":true}]})", OrvelValue::json(R"(["x",null])")},
      {R"({"M":{"n":{"N":"abc"},"s":{"N":" 1.5"},"d":{"N":"1.5"},"f":{"NULL":false},"b":{"B":"AAEC"},"e":{}}})",
       OrvelValue::json(R"({"n":"abc","s":" 1.5","d":1.5,"f":null,"b":"AAEC","e":null})")},
      {R"({"M":{"x":{"N":"1e400"}}})", OrvelValue::json("{}")},  // not finite: cannot be written
      {R"({"SS":["a","b"]})", OrvelValue::json(R"(["a","b"])")},
      {R"({"NS":["1","2.5"]})", OrvelValue::json(R"(["1","2.5"])")},
      {R"({"BS":["AAEC"]})", OrvelValue::json(R"(["AAEC"])")},
      {R"({"NS":[1,2]})", OrvelValue::unknown("", "DynamoDB(NS)")},
      {R"({})", OrvelValue::unknown("", "DynamoDB(?)")},
      {R"({"XYZ":1})", OrvelValue::unknown("", "DynamoDB(XYZ)")},
  };
  for (const auto& c : cases) {
    const OrvelValue value = DynamoDBWire::orvelValue(JSON::parse(c.attributeValue));
    EXPECT_EQ(value, c.expected) << c.attributeValue << " gave " << value.displayString().value_or("NULL");
    // Type names are compared separately, so the check holds whether or not equality of unknown
    // values takes them into account.
    if (value.kind() == OrvelValue::Kind::unknown) {
      EXPECT_EQ(value.typeName(), c.expected.typeName());
    }
  }
}

TEST(DynamoDBWireTest, TextThatIsNotUTF8FallsBackToAnEmptyMap) {
  // Built in code rather than parsed, because the parser would reject the invalid byte before it
  // reached the conversion.
  JSON map = {{"M", {{"a", {{"S", std::string("\xff")}}}}}};
  EXPECT_EQ(DynamoDBWire::orvelValue(map), OrvelValue::json("{}"));
}

TEST(DynamoDBWireTest, DeclaredTypeComesFromTheFirstItemCarryingTheAttribute) {
  // The first item has no a and the second has one without a type, so both are passed over. The
  // third gives N, and the S in the fourth is not reached. The bare string b carries no type, so
  // its result is empty, as for a missing attribute.
  const std::vector<JSON> items{JSON::object(), JSON::parse(R"({"a":{}})"), JSON::parse(R"({"a":{"N":"1"}})"),
                                JSON::parse(R"({"a":{"S":"x"},"b":"bare"})")};
  EXPECT_EQ(DynamoDBWire::declaredType("a", items), "N");
  EXPECT_EQ(DynamoDBWire::declaredType("b", items), "");
  EXPECT_EQ(DynamoDBWire::declaredType("missing", items), "");
}

TEST(DynamoDBWireTest, CellsAreWrittenBackAsPartiQLLiterals) {
  const PartiQLDialect dialect;
  // A decimal is written without quotes only if its text is a number; " 1" is not, so it becomes a
  // string. JSON cells are written as strings, not as PartiQL maps. Unknown cells become blobs of
  // their raw text: AB gives the bytes 41 and 42.
  const std::vector<std::pair<OrvelValue, std::string>> cases{
      {OrvelValue::text("it's"), "'it''s'"},
      {OrvelValue::fromInt(-5), "-5"},
      {OrvelValue::decimal("1.50"), "1.50"},
      {OrvelValue::decimal("1E3"), "1E3"},
      {OrvelValue::decimal(" 1"), "' 1'"},
      {OrvelValue::fromBool(true), "TRUE"},
      {OrvelValue::null(), "NULL"},
      {OrvelValue::bytes(std::string("\x00\x01\xff", 3)), "X'0001ff'"},
      {OrvelValue::json(R"({"a":1})"), R"('{"a":1}')"},
      {OrvelValue::unknown("", "DynamoDB(XYZ)"), "X''"},
      {OrvelValue::unknown("AB", "DynamoDB.B(invalid base64)"), "X'4142'"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(dialect.literal(value), literal);
}

}  // namespace
}  // namespace orvel
