// The statement splitter and the danger check on any text, for every engine; for SQLite,
// the statement ends the danger check sees are exactly where sqlite3_prepare leaves its
// tails, and SQLite's own completeness test agrees with them. On SQLite, PostgreSQL and
// MySQL/MariaDB, a statement formatted into the same token stream is judged as before.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/SQLFormatter.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/SQLTokenStream.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    sqlite3_open(":memory:", &opened);
    sqlite3_exec(opened, "CREATE TABLE t (a INTEGER, b TEXT)", nullptr, nullptr, nullptr);
    return opened;
  }();
  return db;
}

// SQLite reads :name(..), $name(..), @name(..) and #name(..) as one parameter token,
// "--" or ";" inside included; its completeness test does not, so it cannot be the measure
// for such a text (the prepare tails above are).
bool holdsParameterWithParentheses(const std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const char c = text[i];
    if (c != ':' && c != '$' && c != '@' && c != '#') continue;
    std::size_t j = i + 1;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '$' ||
                               static_cast<unsigned char>(text[j]) >= 0x80 || (text[j] == ':' && j + 1 < text.size() && text[j + 1] == ':')))
      j += text[j] == ':' ? 2 : 1;
    if (j > i + 1 && j < text.size() && text[j] == '(') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  for (auto engine : {DriverID::sqlite, DriverID::postgres, DriverID::mysql, DriverID::sqlserver, DriverID::dynamodb}) {
    DangerGuard::classify(raw, false, engine);
    DangerGuard::classify(raw, true, engine);
    // A text the read check passes is one statement for the danger check too.
    if (readStatementKind(raw, engine) != ReadStatementKind::notARead) {
      std::size_t statements = 0;
      for (const auto& span : sqlStatementSpans(raw, SQLLexerRules::forEngine(engine)))
        if (span.hasCode) ++statements;
      FUZZ_CHECK(statements == 1, "a read is exactly one statement");
    }
  }
  if (unicode::isValidUTF8(raw) && raw.size() <= 4096) {
    // What reads as the same token stream is judged alike: formatting a statement never
    // changes what the danger check and the read check say of it.
    for (auto engine : {DriverID::sqlite, DriverID::postgres, DriverID::mysql}) {
      const auto rules = SQLLexerRules::forEngine(engine);
      const std::string formatted = unicode::toUTF8(
          SQLFormatter::format(unicode::toUTF16(raw), rules, SQLLexerRules::readings(raw, engine, {})));
      if (formatted == raw || !sqlReadsAlike(raw, formatted, rules)) continue;
      for (bool production : {false, true}) {
        // The layout may upper-case a keyword that names the object (DROP TABLE select):
        // the engine reads that name in either case.
        const auto before = DangerGuard::classify(raw, production, engine);
        const auto after = DangerGuard::classify(formatted, production, engine);
        FUZZ_CHECK(before.kind == after.kind && (before.isSafe() || (before.reason == after.reason &&
                                                                     upperASCII(before.objectName) ==
                                                                         upperASCII(after.objectName))),
                   "a formatted statement is as dangerous as it was");
      }
      FUZZ_CHECK(readStatementKind(formatted, engine) == readStatementKind(raw, engine),
                 "a formatted statement reads as it did");
    }
  }
  if (unicode::isValidUTF8(raw)) {
    const std::u16string script = unicode::toUTF16(raw);
    for (auto engine : {std::optional<DriverID>{}, std::optional<DriverID>{DriverID::sqlite},
                        std::optional<DriverID>{DriverID::postgres}, std::optional<DriverID>{DriverID::mysql}}) {
      std::vector<std::string> wide, narrow;
      for (const auto& statement : StatementSplitter::split(script, engine)) {
        FUZZ_CHECK(statement.range.end() <= script.size(), "ranges stay inside the script");
        FUZZ_CHECK(script.substr(statement.range.location, statement.range.length) == statement.sql,
                   "a statement is its range of the script");
        wide.push_back(unicode::toUTF8(statement.sql));
      }
      // A backup file is cut from its UTF-8 text: into the statements the editor cuts.
      for (auto piece : StatementSplitter::splitUTF8(raw, engine)) narrow.emplace_back(piece);
      FUZZ_CHECK(narrow == wide, "the UTF-8 text is cut as the editor's text");
    }
  }

  // SQLite reads up to the first NUL, and so does everything that hands it text.
  const std::string text = raw.substr(0, raw.find('\0'));
  // Every ";" end, and those of statements holding code (SQLite's prepare passes over
  // empty ones without stopping).
  std::set<std::size_t> guardEnds, codeEnds;
  for (const auto& span : sqlStatementSpans(text, SQLLexerRules::forEngine(DriverID::sqlite))) {
    if (span.terminated) guardEnds.insert(span.end + 1);
    if (span.terminated && span.hasCode) codeEnds.insert(span.end + 1);
  }

  // The tails of the statements SQLite would run one after the other, up to the first
  // that does not prepare (nothing after it runs).
  std::vector<std::size_t> tails;
  const char* begin = text.c_str();
  const char* cursor = begin;
  bool failed = false;
  while (*cursor != '\0') {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(database(), cursor, -1, &statement, &tail);
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK) {
      failed = true;
      break;
    }
    if (!tail || tail == cursor) break;
    tails.push_back(static_cast<std::size_t>(tail - begin));
    cursor = tail;
  }
  for (std::size_t tail : tails)
    if (tail < text.size())
      FUZZ_CHECK(guardEnds.count(tail), "every statement SQLite runs ends where the danger check ends one");
  const std::size_t reached = tails.empty() ? 0 : tails.back();
  for (std::size_t end : codeEnds)
    if (end <= reached) FUZZ_CHECK(std::binary_search(tails.begin(), tails.end(), end),
                                   "every statement end the danger check sees is one for SQLite");
  if (!failed && !holdsParameterWithParentheses(text)) {
    const auto engineEnds = SQLiteDialect().statementEnds(text);
    if (engineEnds)
      FUZZ_CHECK(std::vector<std::size_t>(guardEnds.begin(), guardEnds.end()) == *engineEnds,
                 "SQLite's completeness test cuts the text where the danger check does");
  }
  return 0;
}
