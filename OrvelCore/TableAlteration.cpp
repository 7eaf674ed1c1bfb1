#include "OrvelCore/TableAlteration.h"

#include <algorithm>

#include "OrvelCore/EditingText.h"
#include "OrvelCore/GeneratedStatements.h"

namespace orvel {

namespace {

using editing::equalIgnoringCase;
using editing::isBlank;

template <class Item, class Key>
const Item* pairOf(const std::string& name, const std::vector<Item>& items, Key key) {
  for (const auto& item : items)
    if (equalIgnoringCase(name, key(item))) return &item;
  return nullptr;
}

const std::string& columnName(const ColumnDesign& c) { return c.name; }
const std::string& indexName(const IndexDesign& i) { return i.name; }
const std::string& keyColumn(const ForeignKeyDesign& f) { return f.column; }

}  // namespace

std::vector<std::string> TableAlteration::warnings() const {
  std::vector<std::string> out;
  for (const auto& column : edited.columns) {
    const auto* before = pairOf(column.name, original.columns, columnName);
    if (before && (before->type != column.type || before->isNullable != column.isNullable ||
                   before->isPrimaryKey != column.isPrimaryKey ||
                   before->defaultValue.value_or("") != column.defaultValue.value_or("")))
      out.push_back("Column \"" + column.name + "\": type/constraint changes aren't supported yet \u2014 only add/drop");
  }
  if (std::any_of(original.foreignKeys.begin(), original.foreignKeys.end(),
                  [&](const auto& key) { return !pairOf(key.column, edited.foreignKeys, keyColumn); }))
    out.push_back("Dropping foreign keys isn't supported yet");
  if (driver == DriverID::sqlite &&
      std::any_of(edited.foreignKeys.begin(), edited.foreignKeys.end(),
                  [&](const auto& key) { return !pairOf(key.column, original.foreignKeys, keyColumn); }))
    out.push_back("SQLite can't add a foreign key to an existing table");
  return out;
}

std::vector<std::string> TableAlteration::statements(const SQLDialect& dialect) const {
  const std::string table = dialect.qualifiedName(TableRef{original.database, original.name});
  const std::string alter = "ALTER TABLE " + table + " ";
  std::vector<std::string> out;

  const char* addKeyword = driver == DriverID::sqlserver ? "ADD " : "ADD COLUMN ";
  for (const auto& column : edited.columns)
    if (!isBlank(column.name) && !pairOf(column.name, original.columns, columnName))
      out.push_back(alter + addKeyword + TableDesign::columnDefinition(column, dialect));

  for (const auto& column : original.columns)
    if (!pairOf(column.name, edited.columns, columnName))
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
      if (TableDesign::isValidForeignKey(key) && !pairOf(key.column, original.foreignKeys, keyColumn))
        out.push_back(alter + "ADD " + TableDesign::referenceClause(key, dialect));
  return out;
}

std::int64_t TableAlteration::apply(const Session& session) const {
  return GeneratedStatements::runAll(statements(*session.dialect), session, true);
}

}  // namespace orvel
