/*
 * Builds the bytes of a command message and turns a whole reply back into a document. A caller
 * reads 16 bytes, learns the full length through decodeHeader, and then hands header and rest
 * together to decodeReply, which parses the header again. The functions keep no state; faults in
 * the framing throw FramingError, cut-off contents throw BSONError.
 */
#include "OrvelDriverMongo/MongoOpMsg.h"

#include <cstring>
#include <limits>
#include <optional>

namespace orvel {

MongoOpMsg::FramingError::FramingError(Kind kind, std::int32_t code) : kind_(kind), code_(code) {
  switch (kind_) {
    case Kind::unexpectedOpCode:
      description_ = "Unexpected MongoDB wire protocol opCode " + std::to_string(code_) + " (expected OP_MSG/2013)";
      break;
    case Kind::malformedHeader: description_ = "Malformed MongoDB wire protocol message header"; break;
    case Kind::noBodySection: description_ = "OP_MSG reply had no kind-0 body section"; break;
    case Kind::tooLarge: description_ = "MongoDB request is too large for one wire message"; break;
  }
}

BSON::Bytes MongoOpMsg::encodeRequest(std::int32_t requestID, const OrvelDocument& body) {
  const BSON::Bytes document =
      BSON::encodeDocument(body.kind() == OrvelDocument::Kind::object ? body.objectValue() : OrvelDocument::Object{});
  // Header, flag bits, section kind byte and document: an empty document of 5 bytes gives 16 + 4 +
  // 1 + 5 = 26.
  const std::size_t total = headerLength + 4 + 1 + document.size();
  if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw FramingError::tooLarge();
  BSON::Bytes out;
  out.reserve(total);
  // Four header fields (length, request id, responseTo, opCode), then flag bits of zero, which
  // announce no checksum.
  for (auto field : {static_cast<std::int32_t>(total), requestID, std::int32_t{0}, opCode, std::int32_t{0}}) {
    const auto bytes = BSON::int32LE(field);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.push_back(0);  // section kind 0: body
  out.insert(out.end(), document.begin(), document.end());
  return out;
}

MongoOpMsg::Header MongoOpMsg::decodeHeader(const BSON::Bytes& bytes) {
  if (bytes.size() < headerLength) throw FramingError::malformedHeader();
  std::size_t position = 0;
  Header header;
  header.messageLength = static_cast<std::int32_t>(BSON::readUInt32(bytes, position));
  header.requestID = static_cast<std::int32_t>(BSON::readUInt32(bytes, position));
  header.responseTo = static_cast<std::int32_t>(BSON::readUInt32(bytes, position));
  header.opCode = static_cast<std::int32_t>(BSON::readUInt32(bytes, position));
  return header;
}

OrvelDocument MongoOpMsg::decodeReply(const BSON::Bytes& message) {
  const Header header = decodeHeader(message);
  if (header.opCode != opCode) throw FramingError::unexpectedOpCode(header.opCode);
  std::size_t position = headerLength;
  const std::uint32_t flags = BSON::readUInt32(message, position);
  const bool checksumPresent = flags & 1u;
  // Also keeps the subtraction below from cutting into the flag bits: position is 20 here, so at
  // least 24 bytes are needed.
  if (checksumPresent && message.size() < position + 4) throw BSONError::truncated("checksum");
  const std::size_t end = message.size() - (checksumPresent ? 4 : 0);

  std::optional<OrvelDocument> body;
  while (position < end) {
    const std::uint8_t kind = message[position++];
    if (kind == 0) {
      auto fields = BSON::decodeDocumentFields(message, position, end);
      // Later body sections are still decoded, as that is what moves position past them.
      if (!body) body = OrvelDocument::object(std::move(fields));
    } else if (kind == 1) {
      const std::size_t start = position;
      if (end - position < 4) throw BSONError::truncated("int32");
      const std::int32_t size = static_cast<std::int32_t>(BSON::readUInt32(message, position));
      // The size counts its own four bytes, so it is measured from start, not from position.
      if (size < 4 || end - start < static_cast<std::size_t>(size)) throw BSONError::truncated("document sequence size");
      const std::size_t sectionEnd = start + static_cast<std::size_t>(size);
      // The identifier, then documents up to the section's end: read to check them, then dropped.
      const auto* zero = position < sectionEnd ? static_cast<const std::uint8_t*>(std::memchr(
                                                     message.data() + position, 0, sectionEnd - position))
                                               : nullptr;
      // A size of exactly 4 leaves no room for the identifier's closing zero and ends here too.
      if (!zero) throw BSONError::truncated("cstring");
      position = static_cast<std::size_t>(zero - message.data()) + 1;
      while (position < sectionEnd) BSON::decodeDocumentFields(message, position, sectionEnd);
    } else {
      // The length of another kind is not known, so nothing after it can be found; a body read
      // before it still counts.
      break;
    }
  }
  if (!body) throw FramingError::noBodySection();
  return *body;
}

}  // namespace orvel
