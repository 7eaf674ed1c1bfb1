/*
 * Builds a table design from parts or from the catalogue's detail and turns it into CREATE TABLE
 * and CREATE INDEX text. The catalogue constructor folds foreign-key entries into whole keys,
 * which columns() and referencedColumns() flatten again for comparison, checking and SQL.
 * statements() silently leaves out blank or incomplete entries, while the validation methods look
 * only at the table name and the columns. apply() runs the resulting list without validating it,
 * through the runner shared with table alterations.
 */
#include "OrvelCore/TableDesign.h"

#include <algorithm>
#include <set>

#include "OrvelCore/ColumnNameRules.h"
#include "OrvelCore/EditingText.h"
#include "OrvelCore/TableAlteration.h"

namespace orvel {

using editing::isBlank;

// The cases keep their order: mysql gets NO ACTION, CASCADE, SET NULL and RESTRICT, sqlserver gets
// SET DEFAULT in place of RESTRICT, and other drivers get all five.
std::vector<ForeignKeyAction> offeredForeignKeyActions(DriverID driver) {
  std::vector<ForeignKeyAction> out;
  for (auto action : allCases<ForeignKeyAction>())
    if (!(driver == DriverID::mysql && action == ForeignKeyAction::setDefault) &&
        !(driver == DriverID::sqlserver && action == ForeignKeyAction::restrict))
      out.push_back(action);
  return out;
}

TableDesign::TableDesign(std::string name, std::optional<std::string> database, std::vector<ColumnDesign> columns,
                         std::vector<IndexDesign> indexes, std::vector<ForeignKeyDesign> foreignKeys)
    : name(std::move(name)),
      database(std::move(database)),
      columns(std::move(columns)),
      indexes(std::move(indexes)),
      foreignKeys(std::move(foreignKeys)) {}

// Two designs built from the same detail get different ids and so compare unequal. An alteration
// recognises a renamed column by its id, so the edited design has to start as a copy of the
// original, not as a second construction from the detail.
TableDesign::TableDesign(const TableDetail& detail)
    : name(detail.ref.name),
      database(detail.ref.database),
      definition(detail.definition),
      dependentDefinitions(detail.dependentDefinitions) {
  // Filled by position: a field added to ColumnDesign or moved within it has to be matched here.
  for (const auto& c : detail.columns)
    columns.push_back(ColumnDesign{Uuid::random(), c.name, c.declaredType, c.isNullable, c.isPrimaryKey, c.defaultValue});
  for (const auto& i : detail.indexes) indexes.push_back(IndexDesign{Uuid::random(), i.name, i.columns, i.isUnique});
  // Text that matches no known action falls back to NO ACTION as well, just like a missing one,
  // and referenceClause then writes no clause for it.
  auto action = [](const std::optional<std::string>& text) {
    return text ? fromRawValue<ForeignKeyAction>(*text).value_or(ForeignKeyAction::noAction)
                : ForeignKeyAction::noAction;
  };
  // The catalogue gives a key over several columns as one entry per column pair, in the
  // key's order: they become one key.
  const ForeignKeyInfo* previous = nullptr;
  for (const auto& f : detail.foreignKeys) {
    // An entry joins the key before it only when both point at the same table. Positions decide
    // where the engine gives them: 1, 2, 1 become a key of two pairs and a key of one. Without
    // positions, neighbours with the same constraint name are joined, and an entry with no name
    // starts a key of its own.
    const bool continues =
        previous && !foreignKeys.empty() && f.referencedTable == previous->referencedTable &&
        (f.keyPosition ? *f.keyPosition > 1
                       : f.constraintName && previous->constraintName == f.constraintName);
    previous = &f;
    if (continues) {
      foreignKeys.back().moreColumns.push_back(f.column);
      foreignKeys.back().moreReferencedColumns.push_back(f.referencedColumn);
      continue;
    }
    // The key's name and actions come from its first entry; entries that continue it add only
    // their column pair.
    foreignKeys.push_back(ForeignKeyDesign{Uuid::random(), f.column, f.referencedTable, f.referencedColumn,
                                           action(f.onDelete), action(f.onUpdate), f.constraintName, {}, {}});
  }
}

// Order and letter case count: a key over (a, b) differs from one over (b, a), even if the
// referenced columns are swapped to match.
bool ForeignKeyDesign::sameReference(const ForeignKeyDesign& o) const {
  return columns() == o.columns() && referencedTable == o.referencedTable &&
         referencedColumns() == o.referencedColumns() && onDelete == o.onDelete && onUpdate == o.onUpdate;
}

// Holds at least one entry, since the first column is included even when blank; isValidForeignKey
// relies on this to notice an unfilled key.
std::vector<std::string> ForeignKeyDesign::columns() const {
  std::vector<std::string> out{column};
  out.insert(out.end(), moreColumns.begin(), moreColumns.end());
  return out;
}

std::vector<std::string> ForeignKeyDesign::referencedColumns() const {
  std::vector<std::string> out{referencedColumn};
  out.insert(out.end(), moreReferencedColumns.begin(), moreReferencedColumns.end());
  return out;
}

// With a, b, c the first column becomes a and the rest b, c. The empty case is handled apart
// because begin() + 1 would step past the end of an empty list.
void ForeignKeyDesign::setColumns(const std::vector<std::string>& names) {
  column = names.empty() ? std::string() : names.front();
  moreColumns.assign(names.empty() ? names.end() : names.begin() + 1, names.end());
}

// The two sides are set independently; until both lists have the same length, isValidForeignKey
// rejects the key and statements() omits it.
void ForeignKeyDesign::setReferencedColumns(const std::vector<std::string>& names) {
  referencedColumn = names.empty() ? std::string() : names.front();
  moreReferencedColumns.assign(names.empty() ? names.end() : names.begin() + 1, names.end());
}

std::vector<std::string> TableDesign::validationErrors() const {
  std::vector<std::string> errors;
  if (isBlank(name)) errors.push_back("Table name is required");
  std::vector<std::string> named;
  // Blank names are left out of the comparison, so several fresh rows do not count as duplicates
  // of one another.
  for (const auto& column : columns)
    if (!isBlank(column.name)) named.push_back(editing::lowercased(column.name));
  if (named.empty()) errors.push_back("At least one column is required");
  // Each name is compared with those after it: for Id, name, ID the first already matches the
  // third. One message is given however many names clash.
  for (std::size_t i = 0; i < named.size(); ++i) {
    bool duplicate = false;
    for (std::size_t j = i + 1; j < named.size() && !duplicate; ++j) duplicate = named[i] == named[j];
    if (duplicate) {
      errors.push_back("Duplicate column names");
      break;
    }
  }
  return errors;
}

std::vector<std::string> TableDesign::validationErrors(DriverID driver) const {
  auto errors = validationErrors();
  // The case-blind verdict is withdrawn and reached again with the driver's own key for a name;
  // the other messages stay. The text must equal the one pushed by validationErrors() exactly, or
  // the old verdict would survive.
  std::erase(errors, "Duplicate column names");
  std::set<std::string> seen;
  for (const auto& column : columns)
    if (!isBlank(column.name) && !seen.insert(columnNameKey(column.name, driver)).second) {
      errors.push_back("Duplicate column names");
      break;
    }
  return errors;
}

// One blank column rejects the whole key, unlike an index, whose blank entries are just dropped:
// removing a name from one side would shift the pairs after it. Comparing the lists of further
// columns is enough, as each side has exactly one first column.
bool TableDesign::isValidForeignKey(const ForeignKeyDesign& key) {
  if (isBlank(key.referencedTable) || key.moreColumns.size() != key.moreReferencedColumns.size()) return false;
  const auto all = key.columns(), referenced = key.referencedColumns();
  return std::none_of(all.begin(), all.end(), [](const std::string& c) { return isBlank(c); }) &&
         std::none_of(referenced.begin(), referenced.end(), [](const std::string& c) { return isBlank(c); });
}

std::vector<std::string> TableDesign::namedEntries(const std::vector<std::string>& entries) {
  std::vector<std::string> named;
  for (const auto& entry : entries)
    if (!isBlank(entry)) named.push_back(entry);
  return named;
}

// A blank default counts as none. A non-null INTEGER column n with default 0 gives the quoted n
// followed by INTEGER NOT NULL DEFAULT 0. Primary-key membership is not written here; statements()
// adds it as a table clause.
std::string TableDesign::columnDefinition(const ColumnDesign& column, const SQLDialect& dialect) {
  std::string out = dialect.quoteIdentifier(column.name) + " " + column.type;
  if (!column.isNullable) out += " NOT NULL";
  if (column.defaultValue && !isBlank(*column.defaultValue)) out += " DEFAULT " + *column.defaultValue;
  return out;
}

std::string TableDesign::referenceClause(const ForeignKeyDesign& key, const SQLDialect& dialect) {
  auto list = [&](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + dialect.quoteIdentifier(name);
    return out;
  };
  // NO ACTION is left unwritten, as it is what standard SQL assumes when the clause is missing.
  std::string out = "FOREIGN KEY (" + list(key.columns()) + ") REFERENCES " +
                    dialect.quoteIdentifier(key.referencedTable) + " (" + list(key.referencedColumns()) + ")";
  if (key.onDelete != ForeignKeyAction::noAction) out += " ON DELETE " + std::string(rawValue(key.onDelete));
  if (key.onUpdate != ForeignKeyAction::noAction) out += " ON UPDATE " + std::string(rawValue(key.onUpdate));
  return out;
}

std::string TableDesign::indexColumnList(const IndexDesign& index, const SQLDialect& dialect) {
  std::string list;
  for (const auto& column : namedEntries(index.columns)) {
    if (!list.empty()) list += ", ";
    list += dialect.quoteIdentifier(column);
  }
  return list;
}

// `table` is inserted as it stands, so it must already be quoted and qualified. The caller also
// makes sure that the index has a name and at least one named column; otherwise the parentheses
// would be empty.
std::string TableDesign::createIndexStatement(const IndexDesign& index, const std::string& table,
                                              const SQLDialect& dialect) {
  return std::string("CREATE ") + (index.isUnique ? "UNIQUE " : "") + "INDEX " + dialect.quoteIdentifier(index.name) +
         " ON " + table + " (" + indexColumnList(index, dialect) + ")";
}

std::vector<std::string> TableDesign::statements(const SQLDialect& dialect) const {
  std::vector<std::string> lines, keyNames;
  for (const auto& column : columns) {
    if (isBlank(column.name)) continue;
    lines.push_back("  " + columnDefinition(column, dialect));
    if (column.isPrimaryKey) keyNames.push_back(dialect.quoteIdentifier(column.name));
  }
  // Without a named column there is no table to create, so foreign keys and indexes are dropped
  // along with it.
  if (lines.empty()) return {};
  // A clause of its own lets the key span several columns, in the order of the column list;
  // marking each column PRIMARY KEY inline would declare more than one key.
  if (!keyNames.empty()) {
    std::string key = "  PRIMARY KEY (";
    for (std::size_t i = 0; i < keyNames.size(); ++i) key += (i > 0 ? ", " : "") + keyNames[i];
    lines.push_back(key + ")");
  }
  for (const auto& foreignKey : foreignKeys)
    if (isValidForeignKey(foreignKey)) lines.push_back("  " + referenceClause(foreignKey, dialect));

  const std::string table = dialect.qualifiedName(TableRef{database, name});
  std::string create = "CREATE TABLE " + table + " (\n";
  for (std::size_t i = 0; i < lines.size(); ++i) create += (i > 0 ? ",\n" : "") + lines[i];
  std::vector<std::string> out{create + "\n)"};
  // Indexes follow the CREATE TABLE because they refer to the table it makes.
  for (const auto& index : indexes)
    if (!isBlank(index.name) && !namedEntries(index.columns).empty())
      out.push_back(createIndexStatement(index, table, dialect));
  return out;
}

std::int64_t TableDesign::apply(const Session& session) const {
  // CREATE TABLE is the first statement, so a PartlyAppliedAlteration with `applied` at 1 means
  // that the table exists without any of its indexes.
  return runSayingHowFar(statements(*session.dialect), session, session.config.driver);
}

}  // namespace orvel
