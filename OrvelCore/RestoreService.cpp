// The replay half of BackupService: a script file run statement by statement.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

std::string readUTF8File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot read the file", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::filesystem::filesystem_error("Cannot read the file", path, std::make_error_code(std::errc::io_error));
  if (!unicode::isValidUTF8(text))
    throw std::filesystem::filesystem_error("The file is not UTF-8 text", path,
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte-order mark is no part of the first statement
  return text;
}

// The one-row statements of an INSERT of several rows written as a backup writes them
// ("INSERT INTO t (a, b) VALUES\n  (..),\n  (..)"), each with the comments the statement
// opens with left out; none for any other text, or a text whose rows cannot be told apart.
std::vector<std::string> rowByRow(std::string_view sql, const SQLLexerRules& rules) {
  const auto tokens = sqlTokens(sql, rules);
  if (tokens.empty() || tokens.front().quoted || upperASCII(tokens.front().text) != "INSERT") return {};
  const auto values = std::find_if(tokens.begin(), tokens.end(), [](const SQLToken& token) {
    return !token.quoted && token.depth == 0 && upperASCII(token.text) == "VALUES";
  });
  if (values == tokens.end()) return {};
  const std::size_t head = values->offset + values->text.size();
  const std::string prefix(sql.substr(tokens.front().offset, head - tokens.front().offset));
  // The rows hold literals only (strings, quoted names, words and numbers), read as the
  // lexer reads them; between them only commas and blanks.
  std::vector<std::string> rows;
  std::size_t start = 0;
  int depth = 0;
  for (const SQLLexeme& lexeme : sqlLexemes(sql, rules)) {
    if (lexeme.begin < head) continue;
    const std::string_view text = sql.substr(lexeme.begin, lexeme.end - lexeme.begin);
    if (text == "(" && lexeme.kind == SQLLexeme::Kind::symbol) {
      if (depth++ == 0) start = lexeme.begin;
    } else if (text == ")" && lexeme.kind == SQLLexeme::Kind::symbol) {
      if (depth == 0) return {};
      if (--depth == 0) rows.push_back(prefix + " " + std::string(sql.substr(start, lexeme.end - start)));
    } else if (depth == 0 && lexeme.kind != SQLLexeme::Kind::blank && text != ",") {
      return {};  // anything after the rows (ON CONFLICT, RETURNING) belongs to every row
    }
  }
  if (depth != 0 || rows.size() < 2) return {};
  return rows;
}

}  // namespace

BackupService::RestoreResult BackupService::restoreSQL(const Session& session, const std::filesystem::path& path,
                                                       bool stopOnError, const Progress& progress) {
  const std::string script = readUTF8File(path);
  // Each statement keeps the comments before it; a piece of comments alone is sent too.
  const auto statements = StatementSplitter::splitUTF8(script, session.config.driver, session.sqlMode());
  RestoreResult result;
  const auto total = static_cast<std::int64_t>(statements.size());
  const std::int64_t step = total < 100 ? 1 : total / 100;
  const SQLLexerRules rules = SQLLexerRules::forEngine(session.config.driver);
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string sql(statements[static_cast<std::size_t>(i)]);
    try {
      GeneratedStatements::run(sql, session, false, true);
      ++result.executed;
    } catch (...) {
      const auto failure = std::current_exception();
      // One row the table refuses does not take the rows sent with it: they are sent one
      // by one, and only those that fail are reported.
      const auto rows = stopOnError ? std::vector<std::string>{} : rowByRow(sql, rules);
      if (rows.empty()) {
        result.failures.push_back({sql, errorDescription(failure)});
        if (stopOnError) return result;
      }
      for (const auto& row : rows) {
        try {
          GeneratedStatements::run(row, session, false, true);
          ++result.executed;
        } catch (...) {
          result.failures.push_back({row, errorDescription(std::current_exception())});
        }
      }
    }
    const std::int64_t done = i + 1;
    if (progress && (done % step == 0 || done == total)) progress(done, total, "");
  }
  return result;
}

}  // namespace orvel
