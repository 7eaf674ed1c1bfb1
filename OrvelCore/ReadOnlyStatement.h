#pragma once
// Whether a text is exactly one statement that only reads, decided on the engine's own
// tokens (a keyword inside a literal, a quoted name or a comment counts for nothing) by an
// allow-list: SELECT (no INTO, no locking clause), WITH whose every part reads, VALUES,
// TABLE, SHOW, DESCRIBE, EXPLAIN without ANALYZE and SQLite's reading PRAGMAs. Anything
// else, and anything the check does not understand, is no read.
//
// A function a read calls may still write. Where the engine has a read-only mode that
// stops it (PostgreSQL, MySQL and MariaDB, SQLite) a read that calls functions of its own
// is `readIfEngineAgrees`: it may run unasked only inside that mode. Functions that mode
// lets through (sequences, settings, locks, replication slots, large objects, statements
// given as text) are never a read, however they are quoted or qualified.
//
// What runs unasked must also be free of effects a rollback cannot undo (another
// connection, a session lock, a server setting), which no read-only mode stops: that
// needs what the catalogue says (isEffectFreeRead). A call qualified by a schema other
// than the engine's own is never taken for a built-in.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLSessionMode.h"

namespace orvel {

struct LexedStatement;
struct SQLLexerRules;
struct SQLReading;

enum class ReadStatementKind {
  notARead,
  readIfEngineAgrees,  // reads by its words; calls functions the check cannot vouch for
  plainRead,           // reads by its words; calls only built-in functions known to read
};

ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine);
// The same for a session whose settings are `mode`: a read only when every reading the
// server may take of the text (what `mode` leaves unknown) is one; the least of them.
ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLSessionMode& mode);
// The same for a text already lexed: a read only when every reading it carries is one.
ReadStatementKind readStatementKind(const LexedStatement& statement);
// One reading of the text, by `rules` (the engine's, in one session mode).
ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLLexerRules& rules);
// One reading of the text as the lexer made it (`reading` is of `sql`).
ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLReading& reading);

// Whether the engine can run one statement in a read-only mode of its own
// (DriverConnection::executeReadOnly).
bool hasReadOnlyMode(DriverID engine);

// A read proved by its tokens alone (plainRead): for what runs outside the engine's
// read-only mode.
bool isSingleReadStatement(std::string_view sql, std::optional<DriverID> engine);

// Whether a word may stand among EXPLAIN's options before the statement it explains
// (compared in any case).
bool isExplainOption(std::string_view word);
// The statement an EXPLAIN explains, from its first word after the options; the text
// itself when it is no EXPLAIN, and empty when nothing follows the options.
std::string_view explainedStatement(std::string_view sql, std::optional<DriverID> engine);
// The same for a text already lexed, by its first reading: a view into statement.sql.
std::string_view explainedStatement(const LexedStatement& statement);

// What a connection's catalogue says about the names a read may reach, each name bare and
// in lower case (as readStatementKind compares them), so that one entry stands for every
// schema and every spelling of it.
struct ReadCatalogue {
  std::set<std::string> userFunctions;  // functions (aggregates, ...) not the engine's own
  // The engine's own functions that only read, as its catalogue lists them; empty: the
  // engine's list kept here.
  std::set<std::string> builtinFunctions;
  // Functions of the user's a name may call without parentheses (PostgreSQL: t.f is f(t)).
  std::set<std::string> rowFunctions;
  // Relations whose reading runs an expression: views (their query), tables under row
  // security (a query of each policy), domains (their checks, run by a cast). An empty
  // text is a definition the catalogue hides.
  std::multimap<std::string, std::string> definitions;
  std::set<std::string> opaqueRelations;  // foreign tables and the like: what a read runs is unknown
  // Operators whose function acts or is code of the user's, as written (PostgreSQL).
  std::set<std::string> operators;
  bool hiddenCalls = false;  // casts or types run functions of the user's unseen: no read is vouched for
  // MariaDB: the database a bare name resolves in; definitions and opaque relations are
  // then kept as schema.name.
  std::optional<std::string> schema;
  // SQLite: the databases of the connection (main, temp, attached), whose views were read.
  std::vector<std::string> databases;
  std::string fingerprint;  // what the definitions were when read (ReadEffects)
  // PostgreSQL: the rows as the catalogue gave them, from which a proof's run draws what
  // it checks again (ReadEffects).
  struct Row {
    std::string kind, name;
    std::optional<std::string> definition;
  };
  std::vector<Row> rows;
};

// A plain read (by its words) whose every call is a built-in the catalogue knows no
// function of the user's by, and every name of which that the catalogue holds a
// definition for leads to definitions that meet the same rule, to any depth.
bool isEffectFreeRead(std::string_view sql, DriverID engine, const ReadCatalogue& catalogue);
// The same for a text already lexed, by the readings it carries (none without an engine).
// `reached`, when given, gathers every name the proof looked up in the catalogue (of the
// text and of the definitions it leads to), keyed as the catalogue keys them.
bool isEffectFreeRead(const LexedStatement& statement, const ReadCatalogue& catalogue,
                      std::set<std::string>* reached = nullptr);

}  // namespace orvel
