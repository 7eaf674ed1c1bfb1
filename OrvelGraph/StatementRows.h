#pragma once
// The one way the harvesters read a monitoring statement: through the query service
// with no row limit, no history record and no prior confirmation, each row as a map from
// column name to the cell's display text (NULL cells left out). Blocks until the
// statement has ended, so it runs on the harvester's own thread, never the main thread.
#include <map>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"

namespace orvel {

using TextRow = std::map<std::string, std::string>;

struct StatementRows {
  StatementRows() = delete;

  // The rows in arrival order; a later columns event renames the cells after it, and
  // cells past the known columns are ignored. Empty when the statement fails at any
  // point: a best effort that drops what it had read. `readOnly` runs it in the engine's
  // read-only mode (DriverConnection::executeReadOnly).
  static std::vector<TextRow> read(const std::string& sql, const Session& session, bool readOnly = false);
};

}  // namespace orvel
