#pragma once
// The edits a user has staged in a result grid for one table: changed cells, deleted
// rows and new rows, each existing row named by the values its key columns had when the
// grid was loaded. A plain value: a copy is independent of the set it was copied from.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class ChangeSet {
 public:
  // Column name -> value; ordered by name, so every generated list is sorted by name.
  using ValueMap = std::map<std::string, OrvelValue>;

  struct Update {
    ValueMap pk;
    std::string column;
    OrvelValue value;
    bool operator==(const Update&) const = default;
  };
  struct Insert {
    ValueMap values;
    bool operator==(const Insert&) const = default;
  };
  struct Delete {
    ValueMap pk;
    bool operator==(const Delete&) const = default;
  };
  using Change = std::variant<Update, Insert, Delete>;

  ChangeSet(TableRef table, std::vector<std::string> pkColumns);

  const TableRef& table() const { return table_; }
  const std::vector<std::string>& pkColumns() const { return pkColumns_; }
  const std::vector<Change>& changes() const { return changes_; }

  bool canEdit() const { return !pkColumns_.empty(); }
  bool isEmpty() const { return changes_.empty(); }
  std::size_t count() const { return changes_.size(); }

  // The last value staged for a cell wins and moves behind everything staged before it.
  void stageUpdate(const ValueMap& pk, const std::string& column, const OrvelValue& value);
  void stageInsert(const ValueMap& values);
  // Drops the row's staged updates; a row is deleted once however often it is staged.
  void stageDelete(const ValueMap& pk);
  void clear() { changes_.clear(); }

  // One statement per change, in staging order, without terminating semicolons.
  std::vector<std::string> statements(const SQLDialect& dialect) const;
  // Runs the statements on the session (in one transaction where the engine has them)
  // and returns the number of changes; throws the runtime's error. The set is unchanged.
  std::int64_t apply(const Session& session) const;

 private:
  std::string statement(const Change& change, const SQLDialect& dialect) const;
  static std::string whereClause(const ValueMap& pk, const SQLDialect& dialect);

  TableRef table_;
  std::vector<std::string> pkColumns_;
  std::vector<Change> changes_;
};

}  // namespace orvel
