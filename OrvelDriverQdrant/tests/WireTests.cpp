/*
 * Pins down how Qdrant JSON turns into documents and back, and how scroll offsets and URL path
 * segments are written as text. Most tests walk a table of inputs and expected results, where a
 * null document or nullopt marks input that must be refused. No server is involved: only static
 * conversions and free functions are called.
 */
#include <gtest/gtest.h>

#include "OrvelDriverQdrant/QdrantHTTPClient.h"
#include "OrvelPlatform/URLText.h"
#include "OrvelDriverQdrant/QdrantWire.h"

namespace orvel {
namespace {

using JSON = QdrantJSON;
using D = OrvelDocument;

// A fraction is cut off rather than rounded, so 7.9 gives 7. 18446744073709551615 is beyond the
// signed 64-bit range and keeps its digits as a string. A boolean or an array is no id and gives
// null.
TEST(QdrantWireTests, PointIdsBecomeIntOrString) {
  const std::vector<std::pair<JSON, D>> cases = {
      {7, D::fromInt(7)},
      {JSON::parse("7.9"), D::fromInt(7)},
      {"5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33", D::string("5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33")},
      {JSON::parse("18446744073709551615"), D::string("18446744073709551615")},
      {nullptr, D::null()},
      {true, D::null()},
      {JSON::array({1}), D::null()},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(QdrantWire::orvelDocument(id), expected) << id;
}

// The input lists its members in another order to show that the result does not follow it. The
// unknown "version" and the non-number "x" inside the vector are dropped. In the second point the
// missing score and the null payload leave no member behind.
TEST(QdrantWireTests, PointBecomesDocumentInFixedMemberOrder) {
  const auto full = JSON::parse(R"({"vector": [1, 0.5, "x"], "payload": {"a": 1}, "score": 0.75, "version": 3, "id": 7})");
  EXPECT_EQ(QdrantWire::document(full),
            D::object({{"id", D::fromInt(7)}, {"score", D::fromDouble(0.75)}, {"payload", D::object({{"a", D::fromInt(1)}})},
                       {"vector", D::vector({1.0f, 0.5f})}}));
  const auto named = JSON::parse(R"({"id": "u", "payload": null, "vector": {"image": [1, 2]}})");
  EXPECT_EQ(QdrantWire::document(named),
            D::object({{"id", D::string("u")}, {"vector", D::object({{"image", D::vector({1.0f, 2.0f})}})}}));
}

// One non-number refuses the whole array, whereas reading a point skips it. An empty array is
// still a vector, with no elements. The fractions used are exact in binary, so widening float to
// double keeps them equal.
TEST(QdrantWireTests, VectorArrayAcceptsNumbersOnly) {
  const std::vector<std::pair<D, std::optional<std::vector<double>>>> cases = {
      {D::vector({0.5f, 2.0f}), std::vector<double>{0.5, 2.0}},
      {D::array({D::fromInt(1), D::fromDouble(0.5)}), std::vector<double>{1.0, 0.5}},
      {D::array({}), std::vector<double>{}},
      {D::array({D::fromInt(1), D::string("2")}), std::nullopt},
      {D::string("[1, 2]"), std::nullopt},
      {D::null(), std::nullopt},
  };
  for (const auto& [document, expected] : cases) EXPECT_EQ(QdrantWire::vectorArray(document), expected);
}

// A single bad entry refuses the whole set of named vectors, and an object without names is
// refused too.
TEST(QdrantWireTests, VectorJSONIsAnArrayOrNamedArrays) {
  const std::vector<std::pair<D, std::optional<JSON>>> cases = {
      {D::vector({0.5f, 2.0f}), JSON::array({0.5, 2.0})},
      {D::object({{"text", D::vector({1.0f})}, {"image", D::array({D::fromInt(2), D::fromDouble(0.25)})}}),
       JSON::parse(R"({"text": [1.0], "image": [2.0, 0.25]})")},
      {D::object({{"text", D::vector({1.0f})}, {"bad", D::string("x")}}), std::nullopt},
      {D::object({}), std::nullopt},
      {D::string("[1]"), std::nullopt},
  };
  for (const auto& [document, expected] : cases) EXPECT_EQ(QdrantWire::vectorJSON(document), expected);
}

// The prefix carries the type through a plain string: "n:" for a number, "s:" for the rest, so a
// string id made of digits cannot come back as a number.
TEST(QdrantWireTests, OffsetsKeepTheirJSONType) {
  const std::vector<std::pair<JSON, std::string>> encoded = {
      {42, "n:42"}, {"5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33", "s:5f8e7a1c-0d2b-4c3e-9f10-aa11bb22cc33"}, {true, "s:true"}};
  for (const auto& [offset, token] : encoded) EXPECT_EQ(QdrantHTTPClient::encodeOffset(offset), token);

  // After "n:" a single sign is accepted. If the rest is no number or overflows, the whole token
  // comes back as a string, prefix included.
  const std::vector<std::pair<std::string, JSON>> decoded = {
      {"n:42", 42},          {"n:-7", -7},         {"n:+8", 8},
      {"n:abc", "n:abc"},    {"n:", "n:"},         {"n:+-1", "n:+-1"},
      {"n:99999999999999999999", "n:99999999999999999999"},
      {"s:abc", "abc"},      {"s:", ""},           {"plain", "plain"},
  };
  for (const auto& [token, offset] : decoded) EXPECT_EQ(QdrantHTTPClient::decodeOffset(token), offset) << token;
}

// Encoding works on bytes, so the two UTF-8 bytes of one letter become two escapes. Dots are
// unreserved, yet ".." must be escaped, as it would otherwise mean the parent path.
TEST(QdrantWireTests, PathSegmentEncodesEverythingButUnreserved) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my vectors", "my%20vectors"}, {"a/b", "a%2Fb"}, {"50%", "50%25"}, {"\xC3\xA9", "%C3%A9"}, {"..", "%2E%2E"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(url::pathSegment(text), expected);
}

}  // namespace
}  // namespace orvel
