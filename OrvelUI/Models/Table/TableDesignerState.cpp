#include "OrvelUI/Models/Table/TableDesignerState.h"

#include <algorithm>

#include "OrvelCore/EditingText.h"

namespace orvel {

TableDesignerState::TableDesignerState(std::optional<TableDesign> existing)
    : editingExisting(std::move(existing)), design(editingExisting.value_or(newTableDesign())) {}

TableDesign TableDesignerState::newTableDesign() {
  ColumnDesign id;
  id.name = "id";
  id.type = "INTEGER";
  id.isNullable = false;
  id.isPrimaryKey = true;
  return TableDesign("", std::nullopt, {id});
}

void TableDesignerState::restart(TableDesign existing) {
  editingExisting = existing;
  design = std::move(existing);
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

}  // namespace orvel
