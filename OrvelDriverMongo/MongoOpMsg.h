#pragma once
// Frames commands as OP_MSG wire messages (opCode 2013) and takes replies apart. A
// request is one OP_MSG with a single body section; a reply must be an OP_MSG, and its
// first kind-0 section is the reply document.
#include <cstdint>
#include <exception>
#include <string>

#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelDriverMongo/BSON.h"

namespace orvel {

class MongoOpMsg {
 public:
  MongoOpMsg() = delete;
  static constexpr std::int32_t opCode = 2013;
  static constexpr std::size_t headerLength = 16;

  struct Header {
    std::int32_t messageLength = 0;
    std::int32_t requestID = 0;
    std::int32_t responseTo = 0;
    std::int32_t opCode = 0;
  };

  class FramingError : public std::exception {
   public:
    enum class Kind { unexpectedOpCode, malformedHeader, noBodySection, tooLarge };
    static FramingError unexpectedOpCode(std::int32_t code) { return FramingError(Kind::unexpectedOpCode, code); }
    static FramingError malformedHeader() { return FramingError(Kind::malformedHeader, 0); }
    static FramingError noBodySection() { return FramingError(Kind::noBodySection, 0); }
    // A request whose length would not fit the header's signed 32-bit field.
    static FramingError tooLarge() { return FramingError(Kind::tooLarge, 0); }

    Kind kind() const { return kind_; }
    std::int32_t code() const { return code_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

   private:
    FramingError(Kind kind, std::int32_t code);
    Kind kind_;
    std::int32_t code_;
    std::string description_;
  };

  // One request for `body`; a body that is not an object goes out as the empty document.
  static BSON::Bytes encodeRequest(std::int32_t requestID, const OrvelDocument& body);
  // The first 16 bytes as a header, unchecked; malformedHeader when fewer are given.
  static Header decodeHeader(const BSON::Bytes& bytes);
  // The body of the first kind-0 section of one whole message (header included). Throws
  // FramingError or BSONError; a trailing checksum is skipped, not verified.
  static OrvelDocument decodeReply(const BSON::Bytes& message);
};

}  // namespace orvel
