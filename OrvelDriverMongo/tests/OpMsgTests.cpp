/*
 * Tests the OP_MSG framing on byte arrays, with no server or socket involved. The helpers assemble
 * a reply from the inside out: body() makes a section, reply() adds flag bits and a header with
 * the matching length, and the tests pass the result to the decoder. Damaged messages go through
 * failureOf(), which turns an exception into comparable text.
 */
#include <gtest/gtest.h>

#include "OrvelDriverMongo/MongoOpMsg.h"

namespace orvel {
namespace {

using Doc = OrvelDocument;
using Bytes = BSON::Bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A reply: header (length filled in), flag bits, then the given section bytes.
Bytes reply(std::uint32_t flags, const Bytes& sections, std::int32_t opCode = 2013) {
  // The length covers the 16 header bytes as well as the payload. With no sections the payload is
  // the 4 flag bytes, giving 20.
  const Bytes payload = cat({BSON::uint32LE(flags), sections});
  return cat({BSON::int32LE(static_cast<std::int32_t>(16 + payload.size())), BSON::int32LE(9), BSON::int32LE(1),
              BSON::int32LE(opCode), payload});
}

// The leading 0 is the section kind for a single body document.
Bytes body(const Doc::Object& pairs) { return cat({{0}, BSON::encodeDocument(pairs)}); }

std::string failureOf(const Bytes& message) {
  try {
    MongoOpMsg::decodeReply(message);
  } catch (const std::exception& error) {
    return error.what();
  }
  // Stands for success, so a message that decodes by mistake shows up as a mismatch.
  return "decoded";
}

TEST(OpMsg, RequestLayout) {
  const Bytes request = MongoOpMsg::encodeRequest(7, Doc::object({{"ping", Doc::fromInt(1)}}));
  // 16 header bytes, 4 flag bytes, 1 kind byte and 15 bytes of BSON. The document takes 4 for its
  // length, 1 for the type, 5 for "ping" with its terminator, 4 for the int32 and 1 for the end.
  ASSERT_EQ(request.size(), 36u);
  const auto header = MongoOpMsg::decodeHeader(request);
  EXPECT_EQ(header.messageLength, 36);
  EXPECT_EQ(header.requestID, 7);
  EXPECT_EQ(header.responseTo, 0);
  EXPECT_EQ(header.opCode, 2013);
  EXPECT_EQ(Bytes(request.begin() + 16, request.begin() + 21), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(request.begin() + 21, request.end()), BSON::encodeDocument({{"ping", Doc::fromInt(1)}}));
  // A command that is not an object is encoded as an empty document of 5 bytes: 16 + 4 + 1 + 5 =
  // 26.
  EXPECT_EQ(MongoOpMsg::encodeRequest(1, Doc::string("not a document")).size(), 26u);
}

TEST(OpMsg, RepliesDecode) {
  const Doc::Object ok{{"ok", Doc::fromDouble(1.0)}};
  // A kind-1 section's size counts itself (4), the identifier with its terminator (5) and the
  // empty document (5), but not the kind byte in front.
  const Bytes sequence = cat({{1}, BSON::int32LE(4 + 5 + 5), {'d', 'o', 'c', 's', 0}, BSON::encodeDocument({})});
  struct Case {
    const char* name;
    Bytes message;
  };
  // All four must give the same document. The checksum bytes are arbitrary, so they are stepped
  // over without comparison, and the first of two bodies wins.
  const std::vector<Case> cases = {
      {"plain body", reply(0, body(ok))},
      {"checksum skipped unverified", reply(1, cat({body(ok), {0xDE, 0xAD, 0xBE, 0xEF}}))},
      {"document sequence before the body", reply(0, cat({sequence, body(ok)}))},
      {"second body dropped", reply(0, cat({body(ok), body({{"ok", Doc::fromInt(0)}})}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MongoOpMsg::decodeReply(c.message), Doc::object(ok));
  }
}

TEST(OpMsg, DamagedRepliesFail) {
  const Doc::Object ok{{"ok", Doc::fromDouble(1.0)}};
  // The section size is right (4 + 2 + 5), but the document inside claims 9 bytes where only 5
  // remain. A valid body follows it in the case below, so the error must come from reading the
  // sequence.
  const Bytes damagedSequence = cat({{1}, BSON::int32LE(4 + 2 + 5), {'d', 0}, {9, 0, 0, 0, 0}});
  struct Case {
    const char* name;
    Bytes message;
    std::string error;
  };
  // An unknown section kind ends the search, so the valid body behind it is not found. The frame
  // without flag bits has a complete header and fails only at the next read.
  const std::vector<Case> cases = {
      {"15 bytes", Bytes(15, 0), "Malformed MongoDB wire protocol message header"},
      {"old reply kind", reply(0, body(ok), 1), "Unexpected MongoDB wire protocol opCode 1 (expected OP_MSG/2013)"},
      {"ends after the flag bits", reply(0, {}), "OP_MSG reply had no kind-0 body section"},
      {"section kind 2", reply(0, cat({{2}, body(ok)})), "OP_MSG reply had no kind-0 body section"},
      {"damaged document sequence", reply(0, cat({damagedSequence, body(ok)})),
       "Truncated or malformed BSON while reading document length"},
      {"no flag bits", cat({BSON::int32LE(16), BSON::int32LE(1), BSON::int32LE(1), BSON::int32LE(2013)}),
       "Truncated or malformed BSON while reading int32"},
      {"checksum flag without checksum", reply(1, {}), "Truncated or malformed BSON while reading checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.message), c.error);
  }
}

TEST(OpMsg, TruncatedFramesAlwaysFail) {
  const Bytes full = reply(0, body({{"cursor", Doc::object({{"firstBatch", Doc::array({Doc::object({{"a", Doc::string("x")}})})}})},
                                    {"ok", Doc::fromDouble(1.0)}}));
  // Cuts the message at each length from 0 up to one byte short. The header still announces the
  // full length, and no cut may pass as a shorter reply.
  for (std::size_t size = 0; size < full.size(); ++size)
    EXPECT_NE(failureOf(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size))), "decoded") << size;
}

}  // namespace
}  // namespace orvel
