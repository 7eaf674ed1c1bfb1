#pragma once
// SQLite cannot add or drop a table's foreign key in place: the table is made anew from
// its own CREATE text with the keys changed, its rows copied over, the old table dropped
// and the new one renamed, and its indexes and triggers (dropped with the old table)
// created again from their own texts. Everything else the text says (checks, unique
// constraints, collations, AUTOINCREMENT, WITHOUT ROWID) stays as the user wrote it.
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/TableDesign.h"

namespace orvel {

class SQLiteTableRebuild {
 public:
  SQLiteTableRebuild() = delete;

  // The column list and table options of `createSQL` (from its "(" on) without the keys
  // of `drop` and with the constraint texts `add` appended. None when the text cannot be
  // read or a key to drop is not written in it as one column pointing at one column.
  static std::optional<std::string> rewrittenBody(const std::string& createSQL,
                                                  const std::vector<ForeignKeyDesign>& drop,
                                                  const std::vector<std::string>& add);

  // The statements that rebuild `design`'s table with `body`, in order. The rename runs
  // with the legacy rename rules, so that views naming the table, briefly missing, are
  // neither checked nor rewritten.
  static std::vector<std::string> statements(const TableDesign& design, const std::string& body,
                                             const SQLDialect& dialect);
};

}  // namespace orvel
