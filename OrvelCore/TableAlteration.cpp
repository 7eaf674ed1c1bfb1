#include "OrvelCore/TableAlteration.h"

#include <algorithm>

#include "OrvelCore/EditingText.h"
#include "OrvelCore/GeneratedStatements.h"

namespace orvel {

namespace {

using editing::isBlank;

// Items pair by their exact names: on engines that keep case apart, "A" and "a" are two
// columns, and folding them together would hide the removal of one.
template <class Item, class Key>
const Item* pairOf(const std::string& name, const std::vector<Item>& items, Key key) {
  for (const auto& item : items)
    if (name == key(item)) return &item;
  return nullptr;
}

const std::string& columnName(const ColumnDesign& c) { return c.name; }

// The designer keeps a column's id while the user edits it: an edited column with the id
// of an original one under another name is that column renamed.
const ColumnDesign* renamedFrom(const ColumnDesign& column, const std::vector<ColumnDesign>& original) {
  if (isBlank(column.name)) return nullptr;
  for (const auto& before : original)
    if (before.id == column.id) return before.name == column.name ? nullptr : &before;
  return nullptr;
}

bool isRenamed(const ColumnDesign& before, const std::vector<ColumnDesign>& edited) {
  return std::any_of(edited.begin(), edited.end(),
                     [&](const ColumnDesign& c) { return renamedFrom(c, {before}) != nullptr; });
}
const std::string& indexName(const IndexDesign& i) { return i.name; }

// A foreign key stays when the other side holds one that points the same way with the
// same actions; any other difference is the old key dropped and the new one added, as
// the engines cannot change a key in place.
bool hasSameReference(const ForeignKeyDesign& key, const std::vector<ForeignKeyDesign>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const ForeignKeyDesign& k) { return k.sameReference(key); });
}

}  // namespace

std::vector<std::string> TableAlteration::warnings() const {
  std::vector<std::string> out;
  for (const auto& column : edited.columns) {
    const auto* before = renamedFrom(column, original.columns);
    if (!before) before = pairOf(column.name, original.columns, columnName);
    if (before && (before->type != column.type || before->isNullable != column.isNullable ||
                   before->isPrimaryKey != column.isPrimaryKey ||
                   before->defaultValue.value_or("") != column.defaultValue.value_or("")))
      out.push_back("Column \"" + column.name + "\": type/constraint changes aren't supported yet \u2014 only add/drop");
  }
  // A key is dropped by its constraint name; SQLite keeps none and cannot drop one
  // without rebuilding the table.
  for (const auto& key : original.foreignKeys)
    if (driver != DriverID::sqlite && !hasSameReference(key, edited.foreignKeys) && !key.constraintName)
      out.push_back("Foreign key on \"" + key.column + "\" has no constraint name to drop it by");
  if (driver == DriverID::sqlite &&
      std::any_of(original.foreignKeys.begin(), original.foreignKeys.end(),
                  [&](const auto& key) { return !hasSameReference(key, edited.foreignKeys); }))
    out.push_back("Dropping foreign keys isn't supported yet");
  if (driver == DriverID::sqlite &&
      std::any_of(edited.foreignKeys.begin(), edited.foreignKeys.end(),
                  [&](const auto& key) { return !hasSameReference(key, original.foreignKeys); }))
    out.push_back("SQLite can't add a foreign key to an existing table");
  return out;
}

std::vector<std::string> TableAlteration::statements(const SQLDialect& dialect) const {
  const std::string table = dialect.qualifiedName(TableRef{original.database, original.name});
  const std::string alter = "ALTER TABLE " + table + " ";
  std::vector<std::string> out;

  // Keys go first: a column still named by a key cannot be dropped or renamed on every
  // engine. Dropping a key loses no rows, so it is shown in the preview and runs
  // without a question of its own.
  if (driver != DriverID::sqlite)
    for (const auto& key : original.foreignKeys) {
      if (hasSameReference(key, edited.foreignKeys) || !key.constraintName) continue;
      out.push_back(alter + (driver == DriverID::mysql ? "DROP FOREIGN KEY " : "DROP CONSTRAINT ") +
                    dialect.quoteIdentifier(*key.constraintName));
    }

  // Renames keep the column's data: never a drop and an add.
  for (const auto& column : edited.columns) {
    const auto* before = renamedFrom(column, original.columns);
    if (!before) continue;
    if (driver == DriverID::sqlserver)
      out.push_back("EXEC sp_rename " + dialect.stringLiteral(table + "." + dialect.quoteIdentifier(before->name)) +
                    ", " + dialect.stringLiteral(column.name) + ", 'COLUMN'");
    else
      out.push_back(alter + "RENAME COLUMN " + dialect.quoteIdentifier(before->name) + " TO " +
                    dialect.quoteIdentifier(column.name));
  }

  const char* addKeyword = driver == DriverID::sqlserver ? "ADD " : "ADD COLUMN ";
  for (const auto& column : edited.columns)
    if (!isBlank(column.name) && !renamedFrom(column, original.columns) &&
        !pairOf(column.name, original.columns, columnName))
      out.push_back(alter + addKeyword + TableDesign::columnDefinition(column, dialect));

  for (const auto& column : original.columns)
    if (!pairOf(column.name, edited.columns, columnName) && !isRenamed(column, edited.columns))
      out.push_back(alter + "DROP COLUMN " + dialect.quoteIdentifier(column.name));

  for (const auto& index : original.indexes) {
    if (pairOf(index.name, edited.indexes, indexName)) continue;
    const std::string quoted = dialect.quoteIdentifier(index.name);
    if (driver == DriverID::sqlserver)
      out.push_back("DROP INDEX " + quoted + " ON " + table);
    else if (driver == DriverID::mysql)
      out.push_back(alter + "DROP INDEX " + quoted);
    else  // an index lives in its table's schema; unqualified it would be looked up on the search path
      out.push_back("DROP INDEX " + (original.database && !original.database->empty()
                                           ? dialect.qualifiedName(TableRef{original.database, index.name})
                                           : quoted));
  }

  for (const auto& index : edited.indexes)
    if (!isBlank(index.name) && !TableDesign::namedEntries(index.columns).empty() &&
        !pairOf(index.name, original.indexes, indexName))
      out.push_back(TableDesign::createIndexStatement(index, table, dialect));

  if (driver != DriverID::sqlite)
    for (const auto& key : edited.foreignKeys)
      if (TableDesign::isValidForeignKey(key) && !hasSameReference(key, original.foreignKeys))
        out.push_back(alter + "ADD " + TableDesign::referenceClause(key, dialect));
  return out;
}

std::int64_t TableAlteration::apply(const Session& session) const {
  return GeneratedStatements::runAll(statements(*session.dialect), session, true);
}

}  // namespace orvel
