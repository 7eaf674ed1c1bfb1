#pragma once
// The working design of the table designer (main actor): a new table, or an existing one
// being altered (the design it started from is kept beside it). Edits address columns
// and indexes by id, so that a renamed column stays the same column.
#include <optional>
#include <string>

#include "OrvelCore/TableDesign.h"

namespace orvel {

class TableDesignerState {
 public:
  explicit TableDesignerState(std::optional<TableDesign> editingExisting = std::nullopt);

  // A new table starts with one column: "id", INTEGER, not null, the primary key.
  static TableDesign newTableDesign();

  const std::optional<TableDesign> editingExisting;
  TableDesign design;
  bool isApplying = false;
  std::optional<std::string> applyError;

  ColumnDesign& addColumn();
  void removeColumn(const Uuid& id);
  IndexDesign& addIndex();
  void removeIndex(const Uuid& id);
  ColumnDesign* column(const Uuid& id);
  IndexDesign* index(const Uuid& id);
};

}  // namespace orvel
