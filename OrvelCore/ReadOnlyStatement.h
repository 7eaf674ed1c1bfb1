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
#include <optional>
#include <string_view>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLSessionMode.h"

namespace orvel {

struct SQLLexerRules;

enum class ReadStatementKind {
  notARead,
  readIfEngineAgrees,  // reads by its words; calls functions the check cannot vouch for
  plainRead,           // reads by its words; calls only built-in functions known to read
};

ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine);
// The same for a session whose settings are `mode`: a read only when every reading the
// server may take of the text (what `mode` leaves unknown) is one; the least of them.
ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLSessionMode& mode);
// One reading of the text, by `rules` (the engine's, in one session mode).
ReadStatementKind readStatementKind(std::string_view sql, std::optional<DriverID> engine, const SQLLexerRules& rules);

// Whether the engine can run one statement in a read-only mode of its own
// (DriverConnection::executeReadOnly).
bool hasReadOnlyMode(DriverID engine);

// A read proved by its tokens alone (plainRead): for what runs outside the engine's
// read-only mode.
bool isSingleReadStatement(std::string_view sql, std::optional<DriverID> engine);

}  // namespace orvel
