// Comment toggling on any text and selection: the result stays inside the text, the text
// outside the toggled lines is untouched, and commenting out then toggling again gives
// the text back.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "OrvelCore/SQLCommentToggler.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint16_t location, length;
  std::memcpy(&location, data, 2);
  std::memcpy(&length, data + 2, 2);
  std::u16string text;
  for (std::size_t i = 4; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const TextRange selection{location % (text.size() + 1), length % (text.size() + 1)};
  const auto lines = SQLCommentToggler::lineRange(text, {selection.location, std::min<std::size_t>(
                                                                                 selection.length, text.size() - selection.location)});
  const auto result = SQLCommentToggler::toggle(text, selection);
  FUZZ_CHECK(result.selection.end() <= result.text.size(), "the new selection is inside the new text");
  FUZZ_CHECK(result.text.substr(0, lines.location) == text.substr(0, lines.location), "text before the lines stays");
  const std::size_t after = text.size() - lines.end();
  FUZZ_CHECK(result.text.substr(result.text.size() - after) == text.substr(lines.end()), "text after the lines stays");
  // Lines that were commented out come back as they were (uncommenting a line of dashes
  // may leave another comment, so only this direction holds).
  if (result.text.size() > text.size()) {
    const auto back = SQLCommentToggler::toggle(result.text, result.selection);
    FUZZ_CHECK(back.text == text, "commenting out is undone by toggling again");
  }
  return 0;
}
