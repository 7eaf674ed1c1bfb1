#pragma once
// The state of a table data tab as far as the workspace reads and writes it: the object,
// its rows, the filter and sort, and the staged edits.
#include <memory>
#include <optional>
#include <string>

#include "OrvelCore/ChangeSet.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/Signal.h"

namespace orvel {

class TableTabState : public std::enable_shared_from_this<TableTabState> {
 public:
  static constexpr long long rowLimit = 1000;

  static std::shared_ptr<TableTabState> make(SchemaObject object);

  const SchemaObject object;
  const std::shared_ptr<ResultBuffer> buffer;
  std::string filterClause;  // WHERE text; empty for none
  std::optional<std::string> sortColumn;
  ChangeSet changeSet;  // keyed by the detail's primary key once it is loaded
  int realInsertedRowCount = 0;  // inserted rows holding at least one non-null value
  std::optional<TableDetail> detail;

  bool hasUnsavedEdits() const { return changeSet.count() + static_cast<std::size_t>(realInsertedRowCount) > 0; }

  // Queries the rows, then loads the table's detail through the catalogue off the main actor.
  void load(const Session& session, std::shared_ptr<SchemaCatalog> catalog);
  // Discards the staged edits and queries the rows again with the current filter and sort.
  void reload(const Session& session);

  Signal<> changed;

 private:
  explicit TableTabState(SchemaObject object);
};

}  // namespace orvel
