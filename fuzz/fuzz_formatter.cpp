// The formatter keeps every token (keywords may change case) and formatting twice gives
// what formatting once gave. In a script with DELIMITER lines, each statement keeps its
// tokens and the delimiters and DELIMITER lines between them stay as they were.
#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLFormatter.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {
std::vector<std::u16string> upperTokens(std::u16string_view text) {
  auto tokens = SQLFormatter::tokenize(text);
  for (auto& token : tokens) token = editortext::upperCased(token);
  return tokens;
}

std::vector<SQLStatementSpan> scriptPieces(const std::string& text) {
  SQLLexerRules rules = SQLLexerRules::forEngine(std::nullopt);
  rules.delimiterCommand = true;
  return sqlStatementSpans(text, rules);
}

// Each piece's tokens, then what separates it from the next one, blanks aside.
std::vector<std::u16string> scriptTokens(const std::string& text, const std::vector<SQLStatementSpan>& pieces) {
  std::vector<std::u16string> out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    for (auto& token : upperTokens(unicode::toUTF16(text.substr(pieces[k].begin, pieces[k].end - pieces[k].begin))))
      out.push_back(std::move(token));
    const std::size_t gapEnd = k + 1 < pieces.size() ? pieces[k + 1].begin : text.size();
    auto gap = editortext::trimmedWhiteSpace(unicode::toUTF16(text.substr(pieces[k].end, gapEnd - pieces[k].end)));
    if (!gap.empty()) out.push_back(u"\x1f" + gap);  // marked, so that it matches no token
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // the formatter is for what one types
  const std::string raw(reinterpret_cast<const char*>(data), size);
  if (!unicode::isValidUTF8(raw)) return 0;
  const std::u16string text = unicode::toUTF16(raw);
  const std::u16string once = SQLFormatter::format(text);
  const auto pieces = scriptPieces(raw);
  if (std::any_of(pieces.begin(), pieces.end(), [](const SQLStatementSpan& p) { return p.afterDelimiterCommand; })) {
    const std::string formatted = unicode::toUTF8(once);
    FUZZ_CHECK(scriptTokens(formatted, scriptPieces(formatted)) == scriptTokens(raw, pieces),
               "formatting keeps each statement's tokens and what stands between the statements");
  } else {
    FUZZ_CHECK(upperTokens(once) == upperTokens(text), "formatting keeps the tokens");
  }
  FUZZ_CHECK(SQLFormatter::format(once) == once, "formatting twice changes nothing more");
  return 0;
}
