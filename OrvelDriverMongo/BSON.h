#pragma once
// Converts between OrvelDocument and BSON, the binary document format of the MongoDB
// wire protocol (little-endian throughout).
//
// The writer produces the eleven types a document needs. The reader accepts every BSON
// type and folds those without a document counterpart into the nearest case (a regular
// expression becomes text, a decimal128 raw bytes). The reader is strict about extents:
// every length, terminator and nested value must lie inside its enclosing document, so a
// damaged or hostile reply fails with BSONError and is never read beyond its buffer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel {

class BSONError : public std::exception {
 public:
  enum class Kind {
    truncated,  // the input is cut short or malformed
    tooLarge,   // a value does not fit the format's 32-bit lengths
  };
  static BSONError truncated(std::string what) { return BSONError(Kind::truncated, std::move(what)); }
  static BSONError tooLarge(std::string what) { return BSONError(Kind::tooLarge, std::move(what)); }

  Kind kind() const { return kind_; }
  // What was being read (or written) when it failed, e.g. "cstring".
  const std::string& subject() const { return subject_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  BSONError(Kind kind, std::string subject);
  Kind kind_;
  std::string subject_;
  std::string description_;
};

class BSON {
 public:
  BSON() = delete;
  using Bytes = std::vector<std::uint8_t>;

  // Nested documents and arrays deeper than this are refused when reading, so a reply
  // cannot exhaust the stack.
  static constexpr int maxNestingDepth = 100;

  // One complete document of the pairs, in their order. Throws BSONError::tooLarge when
  // the document would reach 2 GiB.
  static Bytes encodeDocument(const OrvelDocument::Object& pairs);
  static void encodeElement(const std::string& name, const OrvelDocument& value, Bytes& into);
  static void appendBSONString(const std::string& text, Bytes& into);
  // Exactly 12 bytes: hexadecimal pairs of the text, unparsable pairs skipped, zero-padded.
  static Bytes objectIDBytes(const std::string& text);

  static Bytes int32LE(std::int32_t value);
  static Bytes uint32LE(std::uint32_t value);
  static Bytes int64LE(std::int64_t value);

  // Read 4 or 8 little-endian bytes at `position` and move past them; truncated "int32"
  // or "int64" when fewer remain.
  static std::uint32_t readUInt32(const Bytes& bytes, std::size_t& position);
  static std::uint64_t readUInt64(const Bytes& bytes, std::size_t& position);

  // Reads the document at `position` and leaves `position` at its declared end. Nothing
  // at or beyond `end` (the whole buffer when none is given) is read.
  static OrvelDocument::Object decodeDocumentFields(const Bytes& bytes, std::size_t& position,
                                                    std::optional<std::size_t> end = std::nullopt);
  // Reads one value of `type` at `position` and moves past it, within the same bound.
  static OrvelDocument decodeValue(std::uint8_t type, const Bytes& bytes, std::size_t& position,
                                   std::optional<std::size_t> end = std::nullopt);
  // The text of `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
  static std::string repairedUTF8(std::string_view bytes);
  // The floats of a binary value of subtype 0x09 holding a float32 vector; none otherwise.
  static std::optional<std::vector<float>> decodeVectorSubtype(const Bytes& data);
};

}  // namespace orvel
