#pragma once
// The working design of the table designer (main actor): a new table, or an existing one
// being altered (the design it started from is kept beside it). Edits address columns,
// indexes and foreign keys by id, so that a renamed column stays the same column.
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/TableDesign.h"

namespace orvel {

class TableDesignerState {
 public:
  explicit TableDesignerState(std::optional<TableDesign> editingExisting = std::nullopt);

  // A new table starts with one column: "id", INTEGER, not null, the primary key.
  static TableDesign newTableDesign();

  // The table as the server holds it, when altering one; the design starts from it.
  std::optional<TableDesign> editingExisting;
  TableDesign design;
  bool isApplying = false;
  std::optional<std::string> applyError;

  // After an Apply that failed: the alteration starts from `now`, the table as the server
  // now holds it, and the edit is kept, matched to it, so that what did run is no longer
  // pending and what did not still is. A column keeps the id of its counterpart in `now`:
  // the one of its new name when that is there (its rename ran), else the one of its old
  // name (a rename still to run); columns, keys and indexes that what ran made are taken
  // as the server describes them. The error stays.
  void keepEditOver(TableDesign now);

  // The error of an Apply whose first `applied` of `total` statements took effect before
  // the next one failed with `failure`.
  static std::string partlyAppliedText(std::size_t applied, std::size_t total, const std::string& failure);
  // The error text an Apply shows for what applying the design or the alteration threw.
  static std::string applyFailureText(const std::exception_ptr& error);

  // Names the column anew; the indexes over it follow, as the engines carry them along
  // when the column is renamed.
  void renameColumn(ColumnDesign& column, const std::string& name);
  // The first index name the design holds twice (as the engine compares names), which
  // would make two indexes one: none when every name is its own.
  std::optional<std::string> duplicateIndexName(DriverID driver) const;

  ColumnDesign& addColumn();
  void removeColumn(const Uuid& id);
  IndexDesign& addIndex();
  void removeIndex(const Uuid& id);
  ColumnDesign* column(const Uuid& id);
  IndexDesign* index(const Uuid& id);
  // A new key has no names yet and NO ACTION both ways.
  ForeignKeyDesign& addForeignKey();
  void removeForeignKey(const Uuid& id);
  ForeignKeyDesign* foreignKey(const Uuid& id);
  // The named columns of the design, in order: what a key's own column may be.
  std::vector<std::string> columnNames() const;

  // The columns of each referenced table as the schema gave them, asked once per table.
  std::map<std::string, std::vector<std::string>> refColumnCache;
};

}  // namespace orvel
