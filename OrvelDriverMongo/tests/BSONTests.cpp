/*
 * Checks the BSON encoder and decoder against each other and against byte sequences built by hand.
 * Most cases wrap a single value in a document under the key "v": encodeOne goes through the
 * encoder, while element assembles the bytes directly, so types and damage the encoder does not
 * produce can reach the decoder. decodeOne expects success and full use of the buffer, and
 * truncationOf turns a BSONError into text for the failure table. The helpers share no state, so
 * the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "OrvelDriverMongo/BSON.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using Bytes = BSON::Bytes;

Instant at(std::int64_t micros) { return Instant(std::chrono::microseconds(micros)); }

// The one-letter key fixes the layout the tests index into: bytes 0 to 3 hold the length, byte 4
// the type, bytes 5 and 6 "v" and its NUL, and the value starts at byte 7.
Bytes encodeOne(const Doc& value) { return BSON::encodeDocument({{"v", value}}); }

// The decoder advances position past what it read, so comparing it with the buffer size catches
// leftover bytes. The EXPECT checks do not stop the function; with no fields, at(0) throws and the
// test fails on that exception.
Doc decodeOne(const Bytes& bytes) {
  std::size_t position = 0;
  auto fields = BSON::decodeDocumentFields(bytes, position);
  EXPECT_EQ(position, bytes.size());
  EXPECT_EQ(fields.size(), 1u);
  return fields.at(0).second;
}

// A document with one element of `type` whose value bytes are `value`.
Bytes element(std::uint8_t type, const Bytes& value) {
  Bytes body{type, 'v', 0};
  body.insert(body.end(), value.begin(), value.end());
  body.push_back(0);
  // A BSON length counts its own four bytes and the terminator. An empty value gives a body of 3 +
  // 1 = 4 bytes and so a declared length of 8.
  Bytes out = BSON::int32LE(static_cast<std::int32_t>(body.size() + 4));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Taking a list of Bytes lets callers mix encoded integers with bare braces such as {0x09, 0x27,
// 0x00}.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Copies s.size() bytes, embedded NULs included. Callers that need a NUL inside must build the
// string with an explicit length, because construction from a plain literal stops at the first
// NUL.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Returns the error's description, or "decoded" when nothing is thrown. Only BSONError is caught,
// so an exception of another type escapes and fails the calling test.
std::string truncationOf(const Bytes& bytes) {
  try {
    std::size_t position = 0;
    BSON::decodeDocumentFields(bytes, position);
  } catch (const BSONError& error) {
    return error.description();
  }
  return "decoded";
}

// value and readBack are separate because some values come back in another form: an upper-case
// objectID returns in lower case, and a vector returns as an array of doubles.
struct RoundTrip {
  const char* name;
  Doc value;
  std::uint8_t type;
  Doc readBack;
};

TEST(BSON, EveryWrittenTypeRoundTrips) {
  // The key "k" appears twice with different values, so a decoder that collected fields into a map
  // would lose one and fail the comparison.
  const Doc nested = Doc::object({{"k", Doc::fromInt(1)}, {"k", Doc::string("dup")}, {"o", Doc::object({})}});
  // Integers pick their width by range: 2147483647 still fits type 0x10, while 2147483648 needs
  // 0x12. The two negative limits are checked the same way.
  const std::vector<RoundTrip> cases = {
      {"true", Doc::fromBool(true), 0x08, Doc::fromBool(true)},
      {"false", Doc::fromBool(false), 0x08, Doc::fromBool(false)},
      {"int32 max", Doc::fromInt(2147483647), 0x10, Doc::fromInt(2147483647)},
      {"int32 min", Doc::fromInt(-2147483648LL), 0x10, Doc::fromInt(-2147483648LL)},
      {"int64 above", Doc::fromInt(2147483648LL), 0x12, Doc::fromInt(2147483648LL)},
      {"int64 below", Doc::fromInt(-2147483649LL), 0x12, Doc::fromInt(-2147483649LL)},
      {"double", Doc::fromDouble(-1.5e300), 0x01, Doc::fromDouble(-1.5e300)},
      {"string", Doc::string("gr\xC3\xBC\xC3\x9F dich \xF0\x9F\x98\x80"), 0x02, Doc::string("gr\xC3\xBC\xC3\x9F dich \xF0\x9F\x98\x80")},
      {"empty string", Doc::string(""), 0x02, Doc::string("")},
      {"binary", Doc::binary({0, 1, 2, 255}), 0x05, Doc::binary({0, 1, 2, 255})},
      {"objectID", Doc::objectID("507f1f77bcf86cd799439011"), 0x07, Doc::objectID("507f1f77bcf86cd799439011")},
      {"objectID upper case", Doc::objectID("507F1F77BCF86CD799439011"), 0x07, Doc::objectID("507f1f77bcf86cd799439011")},
      {"date", Doc::date(at(1'700'000'000'123'000)), 0x09, Doc::date(at(1'700'000'000'123'000))},
      {"date before 1970", Doc::date(at(-1'000)), 0x09, Doc::date(at(-1'000))},
      {"vector as doubles", Doc::vector({0.5f, -2.0f}), 0x04, Doc::array({Doc::fromDouble(0.5), Doc::fromDouble(-2.0)})},
      {"array", Doc::array({Doc::fromInt(1), Doc::string("x"), Doc::null()}), 0x04,
       Doc::array({Doc::fromInt(1), Doc::string("x"), Doc::null()})},
      {"object with duplicate keys", nested, 0x03, nested},
      {"null", Doc::null(), 0x0A, Doc::null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = encodeOne(c.value);
    EXPECT_EQ(bytes[4], c.type);
    EXPECT_EQ(decodeOne(bytes), c.readBack);
  }
}

// Four length bytes plus the terminator, with the length counting itself: 4 + 1 = 5.
TEST(BSON, EmptyDocumentIsFiveBytes) { EXPECT_EQ(BSON::encodeDocument({}), (Bytes{5, 0, 0, 0, 0})); }

// Texts that are not 24 hex digits still give twelve bytes, filled up with zeros. In "ABC" the
// unpaired C adds nothing, and in "zz01" the zz leaves no byte behind, so 01 lands first.
TEST(BSON, ObjectIDTextsBecomeTwelveBytes) {
  EXPECT_EQ(BSON::objectIDBytes("507f1f77bcf86cd799439011"),
            (Bytes{0x50, 0x7f, 0x1f, 0x77, 0xbc, 0xf8, 0x6c, 0xd7, 0x99, 0x43, 0x90, 0x11}));
  EXPECT_EQ(BSON::objectIDBytes("ABC"), (Bytes{0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BSON::objectIDBytes("zz01"), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BSON, DatesRoundToMillisecondsHalfAwayFromZero) {
  auto millis = [](std::int64_t micros) {
    const Bytes bytes = encodeOne(Doc::date(at(micros)));
    // Skips length, type and key to reach the stored value. It is read unsigned and cast back,
    // which restores the sign of dates before 1970.
    std::size_t position = 7;
    return static_cast<std::int64_t>(BSON::readUInt64(bytes, position));
  };
  // 2500 microseconds are 2.5 ms and round to 3, and -2500 goes to -3 instead of -2. Just under
  // the half, 2499 gives 2.
  EXPECT_EQ(millis(2'500), 3);
  EXPECT_EQ(millis(-2'500), -3);
  EXPECT_EQ(millis(2'499), 2);
  EXPECT_EQ(decodeOne(element(0x09, BSON::int64LE(-1))), Doc::date(at(-1'000)));
}

TEST(BSON, ReadsTheTypesItNeverWrites) {
  struct Case {
    const char* name;
    Bytes bytes;
    Doc expected;
  };
  // Several readings lose information: DBPointer and the min and max keys become null, and code
  // with scope keeps just its code. The timestamp puts its first word in the low half, so 2 *
  // 4294967296 + 1 = 8589934593. A binary length leaves out the subtype byte: 10 covers two header
  // bytes and two four-byte floats. A vector without components, or one of int8, stays plain
  // binary.
  const std::vector<Case> cases = {
      {"regular expression", element(0x0B, text(std::string("^a\0i\0", 5))), Doc::string("/^a/i")},
      {"timestamp", element(0x11, cat({BSON::uint32LE(1), BSON::uint32LE(2)})), Doc::fromInt(8589934593LL)},
      {"decimal128", element(0x13, Bytes(16, 7)), Doc::binary(Bytes(16, 7))},
      {"undefined", element(0x06, {}), Doc::null()},
      {"min key", element(0xFF, {}), Doc::null()},
      {"max key", element(0x7F, {}), Doc::null()},
      {"JavaScript code", element(0x0D, cat({BSON::int32LE(3), text(std::string("f(\0", 3))})), Doc::string("f(")},
      {"symbol", element(0x0E, cat({BSON::int32LE(2), text(std::string("s\0", 2))})), Doc::string("s")},
      {"DBPointer", element(0x0C, cat({BSON::int32LE(2), text(std::string("c\0", 2)), Bytes(12, 1)})), Doc::null()},
      {"code with scope", element(0x0F, cat({BSON::int32LE(4 + 4 + 2 + 5), BSON::int32LE(2), text(std::string("x\0", 2)),
                                              BSON::encodeDocument({})})),
       Doc::string("x")},
      {"float32 vector", element(0x05, cat({BSON::int32LE(10), {0x09, 0x27, 0x00}, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}})),
       Doc::vector({1.0f, 2.0f})},
      {"vector without components", element(0x05, cat({BSON::int32LE(2), {0x09, 0x27, 0x00}})), Doc::binary({0x27, 0})},
      {"int8 vector", element(0x05, cat({BSON::int32LE(3), {0x09, 0x03, 0x00, 0x05}})), Doc::binary({0x03, 0, 5})},
      {"invalid UTF-8 is repaired", element(0x02, cat({BSON::int32LE(3), {'a', 0xFF, 0}})), Doc::string("a\xEF\xBF\xBD")},
      {"string of length 1", element(0x02, cat({BSON::int32LE(1), {0}})), Doc::string("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeOne(c.bytes), c.expected);
  }
}

TEST(BSON, MalformedInputFailsNamingWhatWasRead) {
  const std::string prefix = "Truncated or malformed BSON while reading ";
  Bytes nested = BSON::encodeDocument({});
  // Each pass adds eight bytes: length, type, two key bytes and terminator. All the lengths are
  // consistent, so the depth limit is the one thing that can refuse the result.
  for (int i = 0; i < 150; ++i) {
    Bytes body{0x03, 'd', 0};
    body.insert(body.end(), nested.begin(), nested.end());
    body.push_back(0);
    nested = cat({BSON::int32LE(static_cast<std::int32_t>(body.size() + 4)), body});
  }
  Bytes noTerminator = BSON::encodeDocument({{"a", Doc::fromInt(1)}});
  noTerminator.back() = 0x01;
  // A nested document claiming more bytes than its parent holds, still inside the buffer.
  Bytes overrun = cat({BSON::int32LE(13), {0x03, 'v', 0}, BSON::int32LE(9), {0, 0}, {0, 0, 0, 0}});

  struct Case {
    const char* name;
    Bytes bytes;
    std::string subject;
  };
  // subject is the part of the message after the prefix. A string length counts the trailing NUL,
  // so 0 is refused, while length 1 is the empty string accepted in the test above.
  const std::vector<Case> cases = {
      {"declared length 4", {4, 0, 0, 0}, "document length"},
      {"length beyond the buffer", {20, 0, 0, 0, 0}, "document length"},
      {"fewer than four bytes", {5, 0}, "document length"},
      {"negative length", BSON::int32LE(-5), "document length"},
      {"missing document terminator", noTerminator, "document terminator"},
      {"key without terminator", cat({BSON::int32LE(8), {0x0A, 'a', 'b', 'c'}}), "cstring"},
      {"type 0x00", element(0x00, {}), "unsupported BSON type 0x00"},
      {"type 0x14", element(0x14, {}), "unsupported BSON type 0x14"},
      {"string length 0", element(0x02, cat({BSON::int32LE(0)})), "string"},
      {"string beyond the document", element(0x02, cat({BSON::int32LE(50), {'a', 0}})), "string"},
      {"string without terminator", element(0x02, cat({BSON::int32LE(2), {'a', 'b'}})), "string terminator"},
      {"negative binary length", element(0x05, cat({BSON::int32LE(-1), {0}})), "binary"},
      {"binary beyond the document", element(0x05, cat({BSON::int32LE(9), {0, 1}})), "binary"},
      {"short objectId", element(0x07, Bytes(5, 1)), "objectId"},
      {"short int64", element(0x12, Bytes(3, 1)), "int64"},
      {"short int32", element(0x10, Bytes(2, 1)), "int32"},
      {"nested document overrunning its parent", overrun, "document length"},
      {"code with scope shorter than its code", element(0x0F, cat({BSON::int32LE(3), BSON::int32LE(2), text(std::string("x\0", 2))})),
       "code with scope"},
      {"nesting deeper than 100 levels", nested, "document nested deeper than 100 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncationOf(c.bytes), prefix + c.subject);
  }
}

TEST(BSON, TruncatedAndCorruptedDocumentsNeverReadPastTheBuffer) {
  const Bytes full = BSON::encodeDocument({{"s", Doc::string("hello")},
                                           {"o", Doc::object({{"a", Doc::array({Doc::fromInt(1), Doc::binary({1, 2})})}})},
                                           {"d", Doc::date(at(0))},
                                           {"i", Doc::objectID("507f1f77bcf86cd799439011")}});
  for (std::size_t size = 0; size < full.size(); ++size) {
    // The outer length is patched to the cut so every inner extent is what breaks.
    Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    // Cuts shorter than four bytes cannot hold a length, so they stay unpatched and must fail on
    // the length itself.
    if (size >= 4) {
      const Bytes length = BSON::int32LE(static_cast<std::int32_t>(size));
      std::copy(length.begin(), length.end(), cut.begin());
    }
    // The text is not compared, because the field that breaks depends on where the cut falls.
    EXPECT_NE(truncationOf(cut), "decoded") << "cut at " << size;
  }
  // Starts at 4 to leave the outer length intact. Some changes still decode, such as 0x7F
  // replacing a letter of "hello", so success is not an error here, but an exception other than
  // BSONError is.
  for (std::size_t i = 4; i < full.size(); ++i) {
    for (std::uint8_t garbage : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
      Bytes corrupt = full;
      corrupt[i] = garbage;
      truncationOf(corrupt);  // either outcome; the sanitizers watch the reads
    }
  }
}

TEST(BSON, ErrorsDescribeThemselves) {
  EXPECT_EQ(BSONError::truncated("cstring").description(), "Truncated or malformed BSON while reading cstring");
}

}  // namespace
}  // namespace orvel
