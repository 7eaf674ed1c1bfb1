#include "OrvelUI/Models/Table/TableDesignerState.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>

#include "OrvelCore/ColumnNameRules.h"
#include "OrvelCore/EditingText.h"
#include "OrvelCore/TableAlteration.h"

namespace orvel {

TableDesignerState::TableDesignerState(std::optional<TableDesign> existing)
    : editingExisting(std::move(existing)), design(editingExisting.value_or(newTableDesign())) {}

void TableDesignerState::renameColumn(ColumnDesign& column, const std::string& name) {
  if (!editing::isBlank(column.name) && column.name != name)
    for (auto& index : design.indexes) std::replace(index.columns.begin(), index.columns.end(), column.name, name);
  column.name = name;
}

std::optional<std::string> TableDesignerState::duplicateIndexName(DriverID driver) const {
  // Index names compare on each engine as its column names do.
  std::set<std::string> seen;
  for (const auto& index : design.indexes)
    if (!editing::isBlank(index.name) && !seen.insert(columnNameKey(index.name, driver)).second) return index.name;
  return std::nullopt;
}

TableDesign TableDesignerState::newTableDesign() {
  ColumnDesign id;
  id.name = "id";
  id.type = "INTEGER";
  id.isNullable = false;
  id.isPrimaryKey = true;
  return TableDesign("", std::nullopt, {id});
}

void TableDesignerState::keepEditOver(TableDesign now) {
  auto named = [](const std::vector<ColumnDesign>& columns, const std::string& name) -> const ColumnDesign* {
    for (const auto& c : columns)
      if (c.name == name) return &c;
    return nullptr;
  };
  auto withID = [](const std::vector<ColumnDesign>& columns, const Uuid& id) -> const ColumnDesign* {
    for (const auto& c : columns)
      if (c.id == id) return &c;
    return nullptr;
  };
  const std::vector<ColumnDesign> started = editingExisting ? editingExisting->columns : std::vector<ColumnDesign>{};
  // A column the edit adds under the old name of a renamed one: renames run before
  // additions, so when it is there the rename ran too.
  auto takenByAddedColumn = [&](const std::string& name) {
    return std::any_of(design.columns.begin(), design.columns.end(),
                       [&](const ColumnDesign& c) { return c.name == name && !withID(started, c.id); });
  };
  std::vector<Uuid> given;
  for (auto& column : design.columns) {
    const ColumnDesign* counterpart = named(now.columns, column.name);
    const ColumnDesign* before = withID(started, column.id);
    if (before && before->name != column.name && named(now.columns, before->name) &&
        !(counterpart && takenByAddedColumn(before->name)))
      counterpart = named(now.columns, before->name);  // its rename has not run
    if (!counterpart || std::find(given.begin(), given.end(), counterpart->id) != given.end()) continue;
    // A column the edit added, which the server now has: as the server describes it (its
    // type in the engine's words), so that nothing reads as a change still to make.
    if (!before) column = *counterpart;
    column.id = counterpart->id;
    given.push_back(column.id);
  }
  // An index is what the statements that ran made of it: one the server made beside them
  // (MariaDB's own index for a key it adds) joins the edit, and one they dropped (with the
  // key it served) leaves it, so that neither is undone by the next Apply.
  auto indexNamed = [](const std::vector<IndexDesign>& indexes, const std::string& name) {
    return std::any_of(indexes.begin(), indexes.end(), [&](const IndexDesign& i) { return i.name == name; });
  };
  const std::vector<IndexDesign> startedIndexes =
      editingExisting ? editingExisting->indexes : std::vector<IndexDesign>{};
  std::erase_if(design.indexes, [&](const IndexDesign& i) {
    return indexNamed(startedIndexes, i.name) && !indexNamed(now.indexes, i.name);
  });
  for (const auto& index : now.indexes)
    if (!indexNamed(startedIndexes, index.name) && !indexNamed(design.indexes, index.name))
      design.indexes.push_back(index);
  // A key the edit adds or changes, which the server now holds over the same columns to
  // the same place under a reference the table did not have: it ran. The key becomes the
  // server's (its constraint name, and the actions as the engine reports them: MariaDB
  // says RESTRICT for an action left unsaid), so that it is not added again.
  const std::vector<ForeignKeyDesign> startedKeys =
      editingExisting ? editingExisting->foreignKeys : std::vector<ForeignKeyDesign>{};
  auto heldBefore = [&](const ForeignKeyDesign& key) {
    return std::any_of(startedKeys.begin(), startedKeys.end(), [&](const auto& k) { return k.sameReference(key); });
  };
  for (auto& key : design.foreignKeys) {
    if (heldBefore(key)) continue;
    for (const auto& held : now.foreignKeys)
      if (!heldBefore(held) && held.columns() == key.columns() && held.referencedTable == key.referencedTable &&
          held.referencedColumns() == key.referencedColumns()) {
        const Uuid id = key.id;
        key = held;
        key.id = id;
        break;
      }
  }
  editingExisting = std::move(now);
}

std::string TableDesignerState::partlyAppliedText(std::size_t applied, std::size_t total, const std::string& failure) {
  static const char* const ordinals[] = {"first", "second", "third",  "fourth",   "fifth",   "sixth",
                                         "seventh", "eighth", "ninth", "tenth", "eleventh", "twelfth"};
  const std::size_t failed = applied + 1;
  const std::string which = failed <= std::size(ordinals) ? std::string("the ") + ordinals[failed - 1]
                                                          : "statement " + std::to_string(failed);
  std::string said = failure;
  while (!said.empty() && (said.back() == '.' || std::isspace(static_cast<unsigned char>(said.back())))) said.pop_back();
  return "Applied " + std::to_string(applied) + " of " + std::to_string(total) + " statements; " + which +
         " failed: " + said + ". What is not applied is kept.";
}

ColumnDesign& TableDesignerState::addColumn() {
  design.columns.emplace_back();
  return design.columns.back();
}

void TableDesignerState::removeColumn(const Uuid& id) {
  std::erase_if(design.columns, [&](const ColumnDesign& c) { return c.id == id; });
}

IndexDesign& TableDesignerState::addIndex() {
  design.indexes.emplace_back();
  return design.indexes.back();
}

void TableDesignerState::removeIndex(const Uuid& id) {
  std::erase_if(design.indexes, [&](const IndexDesign& i) { return i.id == id; });
}

ColumnDesign* TableDesignerState::column(const Uuid& id) {
  auto it = std::find_if(design.columns.begin(), design.columns.end(), [&](const ColumnDesign& c) { return c.id == id; });
  return it == design.columns.end() ? nullptr : &*it;
}

IndexDesign* TableDesignerState::index(const Uuid& id) {
  auto it = std::find_if(design.indexes.begin(), design.indexes.end(), [&](const IndexDesign& i) { return i.id == id; });
  return it == design.indexes.end() ? nullptr : &*it;
}

ForeignKeyDesign& TableDesignerState::addForeignKey() {
  design.foreignKeys.emplace_back();
  return design.foreignKeys.back();
}

void TableDesignerState::removeForeignKey(const Uuid& id) {
  std::erase_if(design.foreignKeys, [&](const ForeignKeyDesign& k) { return k.id == id; });
}

ForeignKeyDesign* TableDesignerState::foreignKey(const Uuid& id) {
  auto it = std::find_if(design.foreignKeys.begin(), design.foreignKeys.end(),
                         [&](const ForeignKeyDesign& k) { return k.id == id; });
  return it == design.foreignKeys.end() ? nullptr : &*it;
}

std::vector<std::string> TableDesignerState::columnNames() const {
  std::vector<std::string> names;
  for (const auto& c : design.columns)
    if (!editing::isBlank(c.name)) names.push_back(c.name);
  return names;
}

std::string TableDesignerState::applyFailureText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const PartlyAppliedAlteration& partly) {
    return partlyAppliedText(partly.applied, partly.total, partly.description());
  } catch (...) {
  }
  return errorDescription(error);
}

}  // namespace orvel
