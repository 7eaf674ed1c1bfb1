#pragma once
// Cuts a SQL script into the statements that run one by one, and finds the statement
// under the caret. Reads quotes, comments and dollar quotes as the shared SQL lexer does,
// by the engine's rules when one is given; any other ";" ends a statement, except inside
// the blocks the engine reads as one statement: SQLite's trigger bodies, the BEGIN .. END
// bodies of routines on PostgreSQL and SQL Server, and on MySQL and MariaDB compound
// statements and routine bodies as the server reads them. On MySQL and MariaDB a
// DELIMITER line is the command-line client's: it sets what else ends a statement and is
// itself no statement. Pure; callable from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/SQLLexer.h"
#include "OrvelCore/TextRange.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLSessionMode.h"

namespace orvel {

class StatementSplitter {
 public:
  StatementSplitter() = delete;

  struct Statement {
    // The source text without its ";" and trimmed of the blanks every engine skips (space,
    // tab, line feed, carriage return, form feed); comments and other white space stay.
    std::u16string sql;
    // Exactly the span of `sql` in the script, in UTF-16 units.
    TextRange range;
    bool operator==(const Statement&) const = default;
  };

  // The statements in script order; empty pieces yield none.
  // `mode`: the session's settings (sql_mode, standard_conforming_strings, the server's
  // version), which change where the server ends a statement.
  static std::vector<Statement> split(std::u16string_view script, std::optional<DriverID> engine = std::nullopt,
                                      const SQLSessionMode& mode = {});
  // The same statements cut from UTF-8 text, as views into `script`: for scripts too large
  // to widen, such as backup files.
  static std::vector<std::string_view> splitUTF8(std::string_view script, std::optional<DriverID> engine = std::nullopt,
                                                 const SQLSessionMode& mode = {});
  // The statements of `script` after `from` (a statement's end), cut as the server reads
  // them once a statement before `from` changed its settings from `before` to `now`: the
  // text up to `from` stays read as it was (the delimiter its DELIMITER lines set holds),
  // the rest is read in `now`. Ranges are in `script`.
  static std::vector<Statement> splitRest(std::u16string_view script, std::size_t from, std::optional<DriverID> engine,
                                          const SQLSessionMode& before, const SQLSessionMode& now);
  // The statements of UTF-8 `script` after the byte offset `from`, as views into it, read
  // in `mode` where a DELIMITER line before `from` set `delimiter` (empty: ";").
  static std::vector<std::string_view> splitRestUTF8(std::string_view script, std::size_t from,
                                                     const std::string& delimiter, std::optional<DriverID> engine,
                                                     const SQLSessionMode& mode);
  // The delimiter DELIMITER lines have set at the end of `script`, read in `mode` where
  // one before it had set `delimiter`.
  static std::string delimiterAtEnd(std::string_view script, const std::string& delimiter,
                                    std::optional<DriverID> engine, const SQLSessionMode& mode);
  // A statement of split() as the checks read it: as UTF-8, lexed once for every reading
  // the server may take of it in that session.
  static LexedStatement lexed(const Statement& statement, std::optional<DriverID> engine = std::nullopt,
                              const SQLSessionMode& mode = {});
  // The trimmed pieces of `script` that hold anything, by spans the lexer made of it.
  static std::vector<std::string_view> piecesUTF8(std::string_view script, const std::vector<SQLStatementSpan>& spans);
  // The statement containing the caret (its end included), else the nearest one before
  // it, else the first; none when the script holds no statement.
  static std::optional<Statement> statement(std::size_t utf16Cursor, std::u16string_view script,
                                            std::optional<DriverID> engine = std::nullopt,
                                            const SQLSessionMode& mode = {});
};

}  // namespace orvel
