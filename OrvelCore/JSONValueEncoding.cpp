/*
 * Writes JSON by appending to strings, without building a document tree. object() walks a row and
 * calls scalar() for each cell; scalar() picks the form by the value's kind and passes what needs
 * quotes to string(), which also writes the keys.
 */
#include "OrvelCore/JSONValueEncoding.h"

#include <cmath>
#include <cstdio>

#include "OrvelPlatform/Crypto.h"

namespace orvel {

std::string JSONValueEncoding::string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out.push_back(c);  // UTF-8 sequences pass byte by byte
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string JSONValueEncoding::scalar(const OrvelValue& value) {
  using Kind = OrvelValue::Kind;
  switch (value.kind()) {
    case Kind::null:
      return "null";
    case Kind::bool_:
      return value.boolValue() ? "true" : "false";
    case Kind::int_:
      return std::to_string(value.intValue());
    case Kind::double_:
      // JSON has no NaN or infinity, so both become null and can't be told from a NULL cell
      // afterwards.
      return std::isfinite(value.doubleValue()) ? *value.displayString() : "null";
    case Kind::decimal: {
      const auto text = value.textValue();
      // The decimal's text is used as it is, so no digits are lost through a double: 12.50 goes
      // out bare with its zero, while NaN or an empty text is quoted.
      const bool bare = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
      return bare ? std::string(text) : string(text);
    }
    case Kind::text:
      return string(value.textValue());
    case Kind::json:
      return std::string(value.textValue());
    case Kind::unknown:
      // The engine's own text where the driver has it; the raw bytes otherwise.
      if (auto text = value.engineText()) return string(*text);
      return string(crypto::base64Encode(value.bytesValue()));
    case Kind::bytes:
      return string(crypto::base64Encode(value.bytesValue()));
    case Kind::date:
    case Kind::timestamp:
    case Kind::uuid: {
      std::string text;
      value.appendExportText(text);
      return string(text);
    }
  }
  return "null";
}

std::string JSONValueEncoding::object(const std::vector<std::string>& columnNames, const Row& row) {
  std::string out = "{";
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out.push_back(',');
    // With one name and three cells the keys are that name, col1 and col2; names beyond the row's
    // cells are not written.
    out += string(i < columnNames.size() ? columnNames[i] : "col" + std::to_string(i));
    out.push_back(':');
    out += scalar(row[i]);
  }
  out.push_back('}');
  return out;
}

}  // namespace orvel
