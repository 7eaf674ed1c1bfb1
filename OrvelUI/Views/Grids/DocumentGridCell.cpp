/*
 * Turns a document value into its cell text through one switch over the kind, with two local
 * helpers for dates and binary values. Strings and object IDs are returned in full, while
 * containers are not descended into.
 */
#include "OrvelUI/Views/Grids/DocumentGridCell.h"

#include <fmt/format.h>

#include "OrvelPlatform/CivilTime.h"

namespace orvel {

namespace {

// ISO 8601 in UTC, whole seconds: 2024-01-15T10:30:00Z.
std::string dateText(Instant instant) {
  // floor rounds towards the past before 1970 too: half a second before the epoch becomes
  // 1969-12-31T23:59:59Z, where a truncating cast would give 1970-01-01T00:00:00Z.
  auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  auto fields = civil::fromMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(seconds.time_since_epoch()).count());
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", fields.year, fields.month, fields.day, fields.hour,
                     fields.minute, fields.second);
}

// Bytes 1 and 171 give 0x01ab, an empty value gives a bare 0x, and a ninth byte adds only the
// ellipsis.
std::string binaryText(const OrvelDocument::Bytes& bytes) {
  std::string text = "0x";
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) text += fmt::format("{:02x}", bytes[i]);
  if (bytes.size() > 8) text += "\u2026";
  return text;
}

}  // namespace

std::string gridCellString(const OrvelDocument& value) {
  switch (value.kind()) {
    case OrvelDocument::Kind::bool_: return value.boolValue() ? "true" : "false";
    case OrvelDocument::Kind::int_: return std::to_string(value.intValue());
    case OrvelDocument::Kind::double_: return shortestDoubleText(value.doubleValue());
    case OrvelDocument::Kind::string:
    case OrvelDocument::Kind::objectID: return value.stringValue();
    case OrvelDocument::Kind::binary: return binaryText(value.binaryValue());
    case OrvelDocument::Kind::date: return dateText(value.dateValue());
    case OrvelDocument::Kind::vector: return fmt::format("[{} dims]", value.vectorValue().size());
    case OrvelDocument::Kind::array: return "[\u2026]";
    case OrvelDocument::Kind::object: return "{\u2026}";
    case OrvelDocument::Kind::null: return "NULL";
  }
  // Reached only for a kind outside the enumerators above.
  return "NULL";
}

}  // namespace orvel
