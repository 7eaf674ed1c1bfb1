// The formatter, under each engine's reading (the editor's own, SQLite, PostgreSQL,
// MySQL/MariaDB): what it gives reads as the same token stream as the text it was given,
// the same words in the same statements by the lexer's word reading too, and formatting
// twice gives what formatting once gave.
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "OrvelCore/SQLFormatter.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/SQLTokenStream.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {

// The words of each statement, keywords in upper case, quoted names as written.
std::vector<std::string> statementWords(std::string_view text, const SQLLexerRules& rules) {
  std::vector<std::string> words;
  for (const auto& token : sqlTokens(text, rules)) {
    const std::string upper = upperASCII(token.text);
    words.push_back(std::to_string(token.statement) + ":" +
                    (!token.quoted && sqlWordIgnoresCase(upper, rules) ? upper : token.text));
  }
  return words;
}

std::size_t statementsWithCode(std::string_view text, const SQLLexerRules& rules) {
  std::size_t count = 0;
  for (const auto& span : sqlStatementSpans(text, rules))
    if (span.hasCode) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;  // the formatter is for what one types
  const std::string raw(reinterpret_cast<const char*>(data), size);
  if (!unicode::isValidUTF8(raw)) return 0;
  const std::u16string text = unicode::toUTF16(raw);
  const std::vector<SQLLexerRules> readings{SQLFormatter::editorRules(), SQLLexerRules::forEngine(DriverID::sqlite),
                                            SQLLexerRules::forEngine(DriverID::postgres),
                                            SQLLexerRules::forEngine(DriverID::mysql)};
  for (const auto& rules : readings) {
    const std::u16string once = SQLFormatter::format(text, rules);
    const std::string formatted = unicode::toUTF8(once);
    FUZZ_CHECK(sqlReadsAlike(raw, formatted, rules), "formatting keeps the token stream");
    FUZZ_CHECK(statementWords(formatted, rules) == statementWords(raw, rules),
               "formatting keeps each statement's words");
    FUZZ_CHECK(statementsWithCode(formatted, rules) == statementsWithCode(raw, rules),
               "formatting keeps the statements");
    FUZZ_CHECK(SQLFormatter::format(once, rules) == once, "formatting twice changes nothing more");
  }
  return 0;
}
