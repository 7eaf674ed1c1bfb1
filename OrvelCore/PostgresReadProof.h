#pragma once
// What a proven read's run on PostgreSQL checks again (ReadProofCheck), drawn from what
// its proof relied on rather than from the whole catalogue, so that another session's
// DDL elsewhere (each new table brings a row type) leaves the proof standing. Internal
// to ReadEffects.
//
// The verdict depends on the catalogue's rows (kPostgresCatalogue) for the names it
// looked up (views, policies, domains, opaque relations and types, functions a name
// calls), and on the rows it reads whole: the user's functions and operators, the
// engine's own functions, what hides a call. Those rows, compared as a digest, cover
// every definition the proof followed. Besides, the relations of each name it looked up
// (in which schema, of which kind) and the schemas the search_path resolves to: a
// relation made meanwhile that a name now finds first, or another search_path, makes
// the read proven anew.
#include <set>
#include <string>

#include "OrvelCore/ReadOnlyStatement.h"

namespace orvel {

class SQLDialect;

namespace readcheck {

// The statement (one row, one value) that gives the value the proof relied on when the
// relations and schemas are as they are now and the catalogue's rows are as it now is.
// `names`: those the proof looked up, keyed as the catalogue keys them.
std::string postgresProofQuery(const std::set<std::string>& names, const SQLDialect& dialect);

// The statement (one row, one value) that gives the relations of `names` and the schemas
// of the search_path now: the first part of postgresProofQuery's value.
std::string postgresResolutionQuery(const std::set<std::string>& names, const SQLDialect& dialect);

// The digest of the rows of `catalogue` that the proof looked up: the second part, as
// postgresProofQuery computes it on the server.
std::string postgresDefinitionsDigest(const ReadCatalogue& catalogue, const std::set<std::string>& names);

}  // namespace readcheck
}  // namespace orvel
