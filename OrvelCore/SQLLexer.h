#pragma once
// The word-level reading of SQL that statement classification, statement splitting and
// the automatic limit share: words outside comments, string literals and dollar-quoted
// bodies, with the nesting depth of parentheses they stand at and where each statement
// ends. Each engine's quoting and comment rules are followed exactly, so that a ";" ends
// a statement here exactly when it ends one for the engine.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLSessionMode.h"

namespace orvel {

struct SQLToken {
  // As written; quoted identifiers keep their quotes. A PostgreSQL U&"..." name reads as
  // the plain quoted name it stands for ("d" for U&"\0064"), so that every comparison
  // of names sees the name the server resolves.
  std::string text;
  int depth = 0;         // parentheses open around the token
  std::size_t statement = 0;  // index of the ';'-separated statement the token belongs to
  bool quoted = false;
  std::size_t offset = 0;  // where the token begins in the text, in bytes
  bool call = false;       // a "(" follows at once (blanks and comments aside): a function call
  std::size_t length = 0;  // the bytes the token takes in the text (text may differ: U&"..")
};

struct SQLLexerRules {
  bool backslashEscapes = false;      // MySQL, PostgreSQL with standard_conforming_strings off: \' inside '..' does not end it
  bool doubleQuoteStrings = false;    // MySQL without ANSI_QUOTES: ".." is a string (backslashes escape there too), no name
  bool hashComments = false;          // MySQL: # starts a line comment
  bool dashCommentNeedsBlank = false; // MySQL: -- starts a comment only before a blank or a control character
  bool executableComments = false;    // MySQL, MariaDB: the text of /*! .. */ and /*M! .. */ runs
  // With executableComments: the server's version, which /*!NNNNN .. */ compares against
  // (its text runs when NNNNN is not above it, else it is a comment); none: not known, and
  // every versioned comment reads as code.
  std::optional<long> serverVersion;
  bool mariaDB = true;                // MariaDB runs /*M! .. */ and skips MySQL's /*!50700 to /*!99999
  bool unicodeEscapes = false;        // PostgreSQL: U&"..", U&'..' (with UESCAPE) take Unicode escapes
  bool wholeTextOneStatement = false; // MariaDB's sql_mode ORACLE: no ";" is read as the end of a statement
  bool bracketIdentifiers = false;    // SQL Server, SQLite: [name] is one quoted identifier
  bool doubledBracketEscapes = false; // SQL Server: ]] inside [..] stands for ]
  bool backtickIdentifiers = true;    // MySQL, SQLite
  bool dollarQuotes = true;           // PostgreSQL: $tag$ .. $tag$ bodies, where a token starts
  bool dollarTagDigitFirst = true;    // $1$ opens a body (not on PostgreSQL, where $1 is a parameter)
  bool escapeStrings = false;         // PostgreSQL: E'..' takes backslash escapes
  bool nestedComments = false;        // PostgreSQL, SQL Server: /* /* */ */ is one comment
  bool lineCommentEndsAtCR = false;   // PostgreSQL, SQL Server: a CR ends -- comments too (MySQL: LF only)
  // DynamoDB: a -- comment ends at any line break (CR, LF, form feed, vertical tab, NEL,
  // U+2028, U+2029): its service says not which, and the shortest comment hides nothing.
  bool lineCommentEndsAtAnyBreak = false;
  // SQL Server: a line of its own holding GO (and a count) ends the batch, as the engine's
  // own tools read it; the line belongs to no statement.
  bool batchSeparatorLines = false;
  bool sqliteParameters = false;      // SQLite: :name(..), $name(..), @name(..), #name(..) are one parameter
  bool triggerBodies = false;         // SQLite: CREATE TRIGGER .. BEGIN ..; END is one statement
  bool routineBodies = false;         // PostgreSQL, SQL Server: a routine's BEGIN ..; END is one statement
  bool compoundStatements = false;    // MySQL, MariaDB: compound statements and routine bodies as the server reads them
  bool delimiterCommand = false;      // MySQL, MariaDB: the command-line client's DELIMITER lines
  bool atomicBodiesOnly = false;      // PostgreSQL: only BEGIN ATOMIC opens such a body
  bool dollarEndsNumbers = false;     // PostgreSQL: 1$a$ is the number 1, then a dollar-quoted body
  bool verticalTabIsBlank = true;     // not on SQLite and PostgreSQL 15, whose tokenizers refuse it
  bool verticalTabAfterBlank = false; // SQLite: a vertical tab right after a blank is one, as the blanks' run takes it in
  bool parenthesesHoldSemicolons = false;  // PostgreSQL: psql sends a ";" inside ( .. ) on with its statement (a rule's actions)

  // No engine: the generic reading of the editor (double quotes, backticks, dollar quotes).
  // The engine's default session, its server's version not known.
  static SQLLexerRules forEngine(std::optional<DriverID> engine);
  // The engine as a session whose settings are `mode`; a setting it does not know reads
  // as the server's default.
  static SQLLexerRules forSession(std::optional<DriverID> engine, const SQLSessionMode& mode);
  // Every reading of `sql` the server may take in that session, given what `mode` does not
  // know (the server's version, sql_mode, standard_conforming_strings); the first is
  // forSession's. A check that must hold however the server reads the text looks at each.
  static std::vector<SQLLexerRules> readings(std::string_view sql, std::optional<DriverID> engine,
                                             const SQLSessionMode& mode);
};

// One ';'-separated piece of a text, in bytes: [begin, end) excludes its ';' (or the
// delimiter a DELIMITER line set). A DELIMITER line is a command of the client, no SQL:
// it belongs to no piece.
struct SQLStatementSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool terminated = false;  // ended by a ';' or the delimiter (else by the end of the text or a DELIMITER line)
  bool hasCode = false;     // holds something besides blanks and comments
  bool afterDelimiterCommand = false;  // a DELIMITER line stands before it in the text
  // MySQL, MariaDB: a line that starts with the word DELIMITER stands inside it, where the
  // command-line client joins that line to the next one (it drops the line's end): the
  // client sends other text than the piece holds.
  bool clientJoinsLine = false;
};

// One piece of a text as the lexer reads it, in bytes. The pieces of a text follow each
// other without gaps and cover all of it: for readers that keep every byte (the formatter).
struct SQLLexeme {
  enum class Kind {
    blank,             // white space between tokens
    comment,           // a line or block comment (unclosed: to the end)
    word,              // an unquoted word: keyword, name or number
    quotedName,        // a quoted identifier
    literal,           // a string, E'..', a dollar-quoted body, an SQLite parameter
    symbol,            // one scalar of anything else: operators, ( ) , and ; inside a body
    delimiter,         // what ends a statement: ";" or the delimiter a DELIMITER line set
    delimiterCommand,  // a DELIMITER line of the command-line client, its line end excluded
    codeOpen,          // MySQL: the /*!version that opens a comment whose text runs
    codeClose,         // MySQL: the */ that closes it
  };
  Kind kind = Kind::blank;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool unclosed = false;  // a block comment that runs to the end of the text without its "*/"
};

// One reading of a text: its tokens and its pieces, from one pass of the lexer.
struct SQLReading {
  SQLLexerRules rules;
  std::vector<SQLToken> tokens;
  std::vector<SQLStatementSpan> spans;
  // With rules.wholeTextOneStatement (MariaDB's sql_mode ORACLE): the same text read with
  // ";" ending statements, which a check of the whole also judges. Empty otherwise.
  std::vector<SQLReading> asStatements;
};

// A statement as the checks judge it: its text and every reading the server may take of
// it in the session (SQLLexerRules::readings), each lexed once. The statement splitter
// makes them, and the danger and read checks take them as they are, so that all of them
// judge the same tokens.
struct LexedStatement {
  std::string sql;
  std::optional<DriverID> engine;
  SQLSessionMode mode;               // the session's settings it was read in
  std::vector<SQLReading> readings;  // never empty; the first is forSession's

  static LexedStatement lex(std::string sql, std::optional<DriverID> engine, const SQLSessionMode& mode);
};

std::vector<SQLToken> sqlTokens(std::string_view sql, const SQLLexerRules& rules = {});
SQLReading sqlReading(std::string_view sql, const SQLLexerRules& rules);
// How many passes of the lexer this thread has made: for tests that count how often a
// text is read.
std::size_t sqlLexerPasses();
// Every piece of the text in order, empty ones included; the last runs to the end.
std::vector<SQLStatementSpan> sqlStatementSpans(std::string_view sql, const SQLLexerRules& rules = {});
std::vector<SQLLexeme> sqlLexemes(std::string_view sql, const SQLLexerRules& rules);
// The delimiter in effect where the text ends, as its DELIMITER lines set it; empty: ";".
std::string sqlDelimiterAtEnd(std::string_view sql, const SQLLexerRules& rules);

// ASCII upper-casing of a keyword candidate.
std::string upperASCII(std::string_view word);

}  // namespace orvel
