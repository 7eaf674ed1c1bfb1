/*
 * Builds the cell viewer's text in memory: format() lays bytes out in fixed-width lines, and
 * prettyJSON() parses JSON and writes it again.
 */
#include "OrvelCore/HexDump.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace orvel {

std::string HexDump::format(std::string_view bytes, std::size_t bytesPerLine, std::size_t maxBytes) {
  if (bytesPerLine == 0) bytesPerLine = 1;
  const std::string_view shown = bytes.substr(0, maxBytes);
  // Two digits per byte and a space between bytes: 16 bytes give 16 * 3 - 1 = 47 characters.
  const std::size_t hexWidth = bytesPerLine * 3 - 1;
  std::string out;
  for (std::size_t offset = 0; offset < shown.size(); offset += bytesPerLine) {
    const std::string_view line = shown.substr(offset, bytesPerLine);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%08zx  ", offset);
    std::string hex, characters;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto byte = static_cast<unsigned char>(line[i]);
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02x", byte);
      if (i > 0) hex.push_back(' ');
      hex += digits;
      characters.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.');
    }
    // A last line of 3 bytes has 8 characters here; padding it to 47 keeps the character column
    // aligned.
    hex.resize(hexWidth, ' ');
    if (!out.empty()) out.push_back('\n');
    out += prefix + hex + "  |" + characters + "|";
  }
  // For 70000 bytes and the default limit the note counts 4464; with maxBytes 0 the note is the
  // whole output.
  if (bytes.size() > maxBytes) {
    if (!out.empty()) out.push_back('\n');
    out += "\xE2\x80\xA6 (" + std::to_string(bytes.size() - maxBytes) + " more bytes)";
  }
  return out;
}

std::optional<std::string> HexDump::prettyJSON(std::string_view text) {
  try {
    const auto value = nlohmann::json::parse(text);  // objects keep their keys sorted
    std::string written = value.dump(2);
    // Slashes in strings come out escaped, as the viewer has always shown them.
    std::string out;
    out.reserve(written.size());
    // In the output of dump() a slash can occur only inside a string or key, so each one can be
    // escaped without tracking quotes.
    for (char c : written) {
      if (c == '/') out.push_back('\\');
      out.push_back(c);
    }
    return out;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvel
