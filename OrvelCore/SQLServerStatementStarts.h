#pragma once
// Where SQL Server starts a statement inside a batch. T-SQL needs no ";"
// between statements: the server starts one at a statement's verb. Shared by
// the danger check and the read check, so both see the same statements in a
// batch.
#include <cstddef>
#include <vector>

#include "OrvelCore/SQLLexer.h"

namespace orvel {

// Whether tokens[i] starts a statement that writes, acts on the server or the
// session, grants, or moves a Service Broker conversation (never at 0: the
// batch's own first word).
bool startsSQLServerStatement(const std::vector<SQLToken>& tokens, std::size_t i);

// Where the UPDATE or DELETE at tokens[from] ends at the latest (`to` at most): at the
// next word at its level that starts a statement of any kind, a read, a block's or a
// transaction's word, a declaration, a SET beyond an UPDATE's own, so that a later
// statement's WHERE is never taken for its own.
std::size_t sqlServerWriteEnd(const std::vector<SQLToken>& tokens, std::size_t from, std::size_t to);

// Service Broker's statements whose first words are also those of transactions
// and blocks (BEGIN DIALOG, END CONVERSATION): they make no transaction.
bool isSQLServerConversationStatement(const std::vector<SQLToken>& tokens, std::size_t i);

// ENABLE, DISABLE and SEND are not reserved, so a column may bear the name:
// tokens[i] is one unless TRIGGER or ON follows, as it does in those
// statements.
bool isSQLServerColumnNamedAsAVerb(const std::vector<SQLToken>& tokens, std::size_t i);

}  // namespace orvel
