/*
 * Turns OrvelDocument values into BSON bytes and back. Encoding recurses between encodeElement and
 * encodeDocument: each nested document is built in a buffer of its own, because its length goes in
 * front of its contents, and is then appended to its parent. Decoding goes through a short-lived
 * Reader, whose document and value methods call each other. They share a position that moves past
 * what was read and a limit that shrinks to the enclosing document. Malformed input and values too
 * large for a 32-bit length are reported by throwing BSONError.
 */
#include "OrvelDriverMongo/BSON.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvel {

// The text is built from subject_, not from the parameter, which has already been moved from at
// this point.
BSONError::BSONError(Kind kind, std::string subject) : kind_(kind), subject_(std::move(subject)) {
  description_ = kind_ == Kind::truncated ? "Truncated or malformed BSON while reading " + subject_
                                          : "Value too large for BSON: " + subject_;
}

namespace {

using Bytes = BSON::Bytes;
// BSON lengths are signed 32-bit integers, so this is the largest length that can be written.
constexpr std::size_t maxLength = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

void appendBytes(Bytes& into, const Bytes& bytes) { into.insert(into.end(), bytes.begin(), bytes.end()); }

void appendCString(Bytes& into, const std::string& text) {
  into.insert(into.end(), text.begin(), text.end());
  into.push_back(0);
}

// Milliseconds since 1970, rounded half away from zero.
std::int64_t millisecondsOf(Instant instant) {
  // Division truncates toward zero, so the remainder has the sign of the input and one of the two
  // checks below corrects it. 1500 µs gives 1 rest 500, hence 2; -1500 µs gives -1 rest -500,
  // hence -2.
  const std::int64_t micros = instant.time_since_epoch().count();
  std::int64_t millis = micros / 1000;
  const std::int64_t rest = micros % 1000;
  if (rest >= 500) ++millis;
  if (rest <= -500) --millis;
  return millis;
}

// Millisecond counts beyond what microseconds can hold saturate instead of overflowing.
Instant instantOfMilliseconds(std::int64_t millis) {
  // Dividing first gives the largest count that can still be multiplied by 1000 without signed
  // overflow. The same bound is used below zero.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (millis > limit) millis = limit;
  if (millis < -limit) millis = -limit;
  return Instant(std::chrono::microseconds(millis * 1000));
}

// UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string repairUTF8Bytes(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // Only a starting size: one invalid byte becomes three bytes of output, so the text can grow
  // beyond it.
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Stays 0 for bytes that cannot start a sequence (0x80 to 0xC1 and 0xF5 to 0xFF); those are
    // replaced one at a time.
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrowed second-byte ranges rule out overlong forms (after E0 and F0), surrogates
      // (after ED) and code points above U+10FFFF (after F4).
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Counts the bytes accepted so far, the lead included. The byte that breaks a sequence is not
    // counted, so it is looked at again as a possible lead: E2 82 41 becomes one U+FFFD for the
    // first two bytes, then "A".
    std::size_t taken = 1;
    bool valid = length > 0;
    while (valid && taken < length) {
      if (i + taken >= size) {
        valid = false;
        break;
      }
      const std::uint8_t next = data[i + taken];
      const std::uint8_t lo = taken == 1 ? low : 0x80, hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) {
        valid = false;
        break;
      }
      ++taken;
    }
    if (valid) {
      out.append(reinterpret_cast<const char*>(data + i), length);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += taken;
  }
  return out;
}

// Reading with an explicit limit: nothing at or beyond `limit` is ever touched.
struct Reader {
  // Held by reference, so the buffer must outlive the reader.
  const Bytes& bytes;

  // The first test must come before the subtraction, which is unsigned and would wrap to a huge
  // number if position were past limit. Comparing the remaining room with count also avoids an
  // overflow in position + count.
  void need(std::size_t position, std::size_t count, std::size_t limit, const char* what) const {
    if (position > limit || limit - position < count) throw BSONError::truncated(what);
  }
  std::uint32_t u32(std::size_t& position, std::size_t limit, const char* what = "int32") const {
    need(position, 4, limit, what);
    std::uint32_t value = 0;
    // Goes from the last byte to the first because BSON is little-endian: 01 02 00 00 gives
    // 0x0201, or 513. Assembling by shifts makes the result independent of the host's byte order.
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[position + i];
    position += 4;
    return value;
  }
  std::int32_t i32(std::size_t& position, std::size_t limit, const char* what = "int32") const {
    return static_cast<std::int32_t>(u32(position, limit, what));
  }
  std::uint64_t u64(std::size_t& position, std::size_t limit) const {
    need(position, 8, limit, "int64");
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[position + i];
    position += 8;
    return value;
  }
  std::string cstring(std::size_t& position, std::size_t limit) const {
    if (position >= limit) throw BSONError::truncated("cstring");
    const void* zero = std::memchr(bytes.data() + position, 0, limit - position);
    if (!zero) throw BSONError::truncated("cstring");
    const std::size_t length = static_cast<const std::uint8_t*>(zero) - (bytes.data() + position);
    std::string text = repairUTF8Bytes(bytes.data() + position, length);
    // Advances by the raw length plus the terminator, not by text.size(), which can differ once
    // invalid UTF-8 has been replaced.
    position += length + 1;
    return text;
  }
  // int32 length (counting the terminator), the bytes, one zero byte.
  std::string string(std::size_t& position, std::size_t limit) const {
    const std::int32_t length = i32(position, limit, "string");
    // Even an empty string has length 1 for its terminator. Refusing smaller values here also
    // keeps negative ones from turning into huge sizes in the casts below.
    if (length < 1) throw BSONError::truncated("string");
    need(position, static_cast<std::size_t>(length), limit, "string");
    if (bytes[position + length - 1] != 0) throw BSONError::truncated("string terminator");
    std::string text = repairUTF8Bytes(bytes.data() + position, static_cast<std::size_t>(length) - 1);
    position += static_cast<std::size_t>(length);
    return text;
  }

  // Reads a whole document, from its length to its terminator, and leaves position just after it.
  // Pairs keep their wire order, and duplicate keys are all kept. The depth check bounds the
  // recursion through value, so deeply nested input cannot exhaust the stack.
  OrvelDocument::Object document(std::size_t& position, std::size_t limit, int depth) const {
    if (depth > BSON::maxNestingDepth) throw BSONError::truncated("document nested deeper than 100 levels");
    const std::size_t start = position;
    const std::int32_t length = i32(position, limit, "document length");
    // Five bytes is the empty document: four of length, which count themselves, and the
    // terminator.
    if (length < 5 || limit - start < static_cast<std::size_t>(length)) throw BSONError::truncated("document length");
    const std::size_t last = start + static_cast<std::size_t>(length) - 1;  // the terminator
    OrvelDocument::Object pairs;
    while (position < last) {
      const std::uint8_t type = bytes[position++];
      std::string key = cstring(position, last);
      // Passing last as the limit keeps an element from consuming the terminator or anything after
      // this document, so the loop can only end with position exactly at last.
      OrvelDocument value = this->value(type, position, last, depth);
      pairs.emplace_back(std::move(key), std::move(value));
    }
    if (bytes[last] != 0) throw BSONError::truncated("document terminator");
    position = last + 1;
    return pairs;
  }

  // Reads the payload of one element whose type and name have already been consumed. Types without
  // a counterpart in OrvelDocument become null, text, binary or an integer, but their bytes must
  // still be consumed exactly, or the next element would be read from the wrong place.
  OrvelDocument value(std::uint8_t type, std::size_t& position, std::size_t limit, int depth) const {
    switch (type) {
      case 0x01: {
        const std::uint64_t bits = u64(position, limit);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return OrvelDocument::fromDouble(value);
      }
      case 0x02:
      case 0x0D:
      case 0x0E:
        return OrvelDocument::string(string(position, limit));
      case 0x03:
        return OrvelDocument::object(document(position, limit, depth + 1));
      case 0x04: {
        OrvelDocument::Array elements;
        // An array is a document keyed by index. The keys are dropped and the wire order decides
        // the positions.
        for (auto& pair : document(position, limit, depth + 1)) elements.push_back(std::move(pair.second));
        return OrvelDocument::array(std::move(elements));
      }
      case 0x05: {
        const std::int32_t length = i32(position, limit, "binary");
        // Must precede the cast: -1 would become the largest size, and adding 1 for the subtype
        // would wrap to 0 and pass the bounds check.
        if (length < 0) throw BSONError::truncated("binary");
        need(position, 1 + static_cast<std::size_t>(length), limit, "binary");
        const std::uint8_t subtype = bytes[position++];
        Bytes data(bytes.begin() + position, bytes.begin() + position + length);
        position += static_cast<std::size_t>(length);
        // Data that does not decode as a float vector is kept as plain binary instead of failing.
        // The subtype itself is not kept.
        if (subtype == 0x09) {
          if (auto floats = BSON::decodeVectorSubtype(data)) return OrvelDocument::vector(std::move(*floats));
        }
        return OrvelDocument::binary(std::move(data));
      }
      // Undefined, null, max key and min key have no payload, so position stays where it is.
      case 0x06:
      case 0x0A:
      case 0x7F:
      case 0xFF:
        return OrvelDocument::null();
      case 0x07: {
        need(position, 12, limit, "objectId");
        static const char* digits = "0123456789abcdef";
        std::string text;
        for (int i = 0; i < 12; ++i) {
          text.push_back(digits[bytes[position + i] >> 4]);
          text.push_back(digits[bytes[position + i] & 0x0F]);
        }
        position += 12;
        return OrvelDocument::objectID(std::move(text));
      }
      // Any nonzero byte counts as true.
      case 0x08:
        need(position, 1, limit, "bool");
        return OrvelDocument::fromBool(bytes[position++] != 0);
      case 0x09:
        return OrvelDocument::date(instantOfMilliseconds(static_cast<std::int64_t>(u64(position, limit))));
      case 0x0B: {
        std::string pattern = cstring(position, limit);
        std::string options = cstring(position, limit);
        return OrvelDocument::string("/" + pattern + "/" + options);
      }
      case 0x0C:
        // Called only to check the namespace string and move past it; the 12 id bytes after it are
        // skipped too.
        string(position, limit);
        need(position, 12, limit, "dbPointer");
        position += 12;
        return OrvelDocument::null();
      case 0x0F: {
        // The scope document is skipped unread; the declared total must cover the code.
        const std::size_t start = position;
        const std::int32_t total = i32(position, limit, "code with scope");
        std::string code = string(position, limit);
        // The total counts from its own first byte. One smaller than what has been read would move
        // position backwards, and one beyond the limit would leave the enclosing document. The
        // sign is tested first because the casts would hide it.
        if (total < 0 || static_cast<std::size_t>(total) < position - start || limit - start < static_cast<std::size_t>(total))
          throw BSONError::truncated("code with scope");
        position = start + static_cast<std::size_t>(total);
        return OrvelDocument::string(std::move(code));
      }
      case 0x10:
        return OrvelDocument::fromInt(i32(position, limit));
      case 0x11:
      // The timestamp's 64 bits are taken as one signed integer, so a set top bit gives a negative
      // number.
      case 0x12:
        return OrvelDocument::fromInt(static_cast<std::int64_t>(u64(position, limit)));
      case 0x13: {
        // Kept as the 16 raw bytes in wire order, without converting to a number.
        need(position, 16, limit, "decimal128");
        Bytes raw(bytes.begin() + position, bytes.begin() + position + 16);
        position += 16;
        return OrvelDocument::binary(std::move(raw));
      }
      // An unknown type has no known length, so it cannot be skipped and decoding stops here.
      default: {
        static const char* digits = "0123456789abcdef";
        std::string text = "unsupported BSON type 0x";
        text.push_back(digits[type >> 4]);
        text.push_back(digits[type & 0x0F]);
        throw BSONError::truncated(text);
      }
    }
  }
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pair as an unsigned 8-bit base-16 number: two digits, "+" and a digit, or "-0".
std::optional<std::uint8_t> parseHexPair(char a, char b) {
  const int low = hexDigit(b);
  if (low < 0) return std::nullopt;
  if (a == '+') return static_cast<std::uint8_t>(low);
  if (a == '-') return low == 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
  const int high = hexDigit(a);
  if (high < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high << 4 | low);
}

}  // namespace

Bytes BSON::int32LE(std::int32_t value) { return uint32LE(static_cast<std::uint32_t>(value)); }

Bytes BSON::uint32LE(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 24)};
}

// Shifts an unsigned copy so that negative values yield their two's complement bytes, lowest
// first.
Bytes BSON::int64LE(std::int64_t value) {
  Bytes out(8);
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}

// The written length includes the terminator: "hi" becomes 03 00 00 00 68 69 00.
void BSON::appendBSONString(const std::string& text, Bytes& into) {
  if (text.size() + 1 > maxLength) throw BSONError::tooLarge("string");
  appendBytes(into, int32LE(static_cast<std::int32_t>(text.size() + 1)));
  appendCString(into, text);
}

// Always returns 12 bytes. A pair that does not parse is skipped without leaving a gap, an odd
// last character is ignored, digits after the twelfth byte are not read, and short input is padded
// with zeros: "zz1f" gives 1f and eleven zeros.
Bytes BSON::objectIDBytes(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size() && out.size() < 12; i += 2) {
    if (auto byte = parseHexPair(text[i], text[i + 1])) out.push_back(*byte);
  }
  out.resize(12, 0);
  return out;
}

// Appends the type byte, the name with its terminator, then the payload. If a value is too large
// this throws, and into may already hold the start of the element.
void BSON::encodeElement(const std::string& name, const OrvelDocument& value, Bytes& into) {
  auto header = [&](std::uint8_t type) {
    into.push_back(type);
    appendCString(into, name);
  };
  // Builds the document form of an array, with the keys "0", "1" and so on.
  auto indexed = [](auto const& elements, auto makeValue) {
    OrvelDocument::Object pairs;
    pairs.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) pairs.emplace_back(std::to_string(i), makeValue(elements[i]));
    return encodeDocument(pairs);
  };
  using Kind = OrvelDocument::Kind;
  switch (value.kind()) {
    case Kind::bool_:
      header(0x08);
      into.push_back(value.boolValue() ? 1 : 0);
      break;
    case Kind::int_: {
      const std::int64_t number = value.intValue();
      // Picks the shorter int32 form when narrowing loses nothing: 2147483647 fits, while
      // 2147483648 narrows to a different number and goes out as int64.
      if (number == static_cast<std::int32_t>(number)) {
        header(0x10);
        appendBytes(into, int32LE(static_cast<std::int32_t>(number)));
      } else {
        header(0x12);
        appendBytes(into, int64LE(number));
      }
      break;
    }
    case Kind::double_: {
      header(0x01);
      std::int64_t bits;
      const double number = value.doubleValue();
      // Copies the bit pattern instead of converting the number, so -0.0 and NaN keep their bits.
      std::memcpy(&bits, &number, sizeof bits);
      appendBytes(into, int64LE(bits));
      break;
    }
    case Kind::string:
      header(0x02);
      appendBSONString(value.stringValue(), into);
      break;
    case Kind::binary: {
      const auto& data = value.binaryValue();
      if (data.size() > maxLength) throw BSONError::tooLarge("binary");
      header(0x05);
      appendBytes(into, int32LE(static_cast<std::int32_t>(data.size())));
      // Always the generic subtype, whatever subtype the data had when it was read.
      into.push_back(0x00);
      appendBytes(into, data);
      break;
    }
    case Kind::objectID:
      header(0x07);
      appendBytes(into, objectIDBytes(value.stringValue()));
      break;
    case Kind::date:
      header(0x09);
      appendBytes(into, int64LE(millisecondsOf(value.dateValue())));
      break;
    case Kind::vector:
      // A vector goes out as an ordinary array of doubles, so decoding it gives an array, not a
      // vector.
      header(0x04);
      appendBytes(into, indexed(value.vectorValue(), [](float f) { return OrvelDocument::fromDouble(f); }));
      break;
    case Kind::array:
      header(0x04);
      appendBytes(into, indexed(value.arrayValue(), [](const OrvelDocument& d) { return d; }));
      break;
    case Kind::object:
      header(0x03);
      appendBytes(into, encodeDocument(value.objectValue()));
      break;
    case Kind::null:
      header(0x0A);
      break;
  }
}

// The length covers its own four bytes and the terminator, so an empty object becomes 05 00 00 00
// 00.
Bytes BSON::encodeDocument(const OrvelDocument::Object& pairs) {
  Bytes body;
  for (const auto& [key, value] : pairs) encodeElement(key, value, body);
  body.push_back(0);
  if (body.size() + 4 > maxLength) throw BSONError::tooLarge("document");
  Bytes out;
  out.reserve(body.size() + 4);
  appendBytes(out, int32LE(static_cast<std::int32_t>(body.size() + 4)));
  appendBytes(out, body);
  return out;
}

std::uint32_t BSON::readUInt32(const Bytes& bytes, std::size_t& position) {
  return Reader{bytes}.u32(position, bytes.size());
}

std::uint64_t BSON::readUInt64(const Bytes& bytes, std::size_t& position) {
  return Reader{bytes}.u64(position, bytes.size());
}

// The end is clamped to the buffer, so a caller can narrow the readable range but never widen it.
// Without one, the whole buffer may be read. The outermost document has depth 0.
OrvelDocument::Object BSON::decodeDocumentFields(const Bytes& bytes, std::size_t& position,
                                                 std::optional<std::size_t> end) {
  return Reader{bytes}.document(position, std::min(end.value_or(bytes.size()), bytes.size()), 0);
}

// The type byte and name must already have been read, with position at the payload. A document or
// array read this way starts at depth 1.
OrvelDocument BSON::decodeValue(std::uint8_t type, const Bytes& bytes, std::size_t& position,
                                std::optional<std::size_t> end) {
  return Reader{bytes}.value(type, position, std::min(end.value_or(bytes.size()), bytes.size()), 0);
}

std::string BSON::repairedUTF8(std::string_view bytes) {
  return repairUTF8Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Expects two leading bytes, then little-endian 32-bit floats: 10 bytes hold 8 of payload, so two
// floats. Anything that does not fit, including data with no floats at all, gives none instead of
// throwing, and Reader::value then falls back to binary.
std::optional<std::vector<float>> BSON::decodeVectorSubtype(const Bytes& data) {
  if (data.size() <= 2 || data[0] != 0x27) return std::nullopt;
  const std::size_t payload = data.size() - 2;
  if (payload % 4 != 0) return std::nullopt;
  std::vector<float> floats(payload / 4);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = bits << 8 | data[2 + 4 * i + b];
    std::memcpy(&floats[i], &bits, sizeof bits);
  }
  return floats;
}

}  // namespace orvel
