// The formatter keeps every token (keywords may change case) and formatting twice gives
// what formatting once gave.
#include <string>

#include "FuzzSupport.h"
#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLFormatter.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {
std::vector<std::u16string> upperTokens(std::u16string_view text) {
  auto tokens = SQLFormatter::tokenize(text);
  for (auto& token : tokens) token = editortext::upperCased(token);
  return tokens;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // the formatter is for what one types
  const std::string raw(reinterpret_cast<const char*>(data), size);
  if (!unicode::isValidUTF8(raw)) return 0;
  const std::u16string text = unicode::toUTF16(raw);
  const std::u16string once = SQLFormatter::format(text);
  FUZZ_CHECK(upperTokens(once) == upperTokens(text), "formatting keeps the tokens");
  FUZZ_CHECK(SQLFormatter::format(once) == once, "formatting twice changes nothing more");
  return 0;
}
