#include "OrvelUI/Models/Grids/SQLExportOptions.h"

#include <algorithm>
#include <regex>

#include "OrvelCore/TableDesign.h"

namespace orvel {

namespace {

// The engines list the index behind the primary key among the table's indexes; CREATE
// TABLE makes it already, and its name ("PRIMARY", "<table>_pkey") cannot be created again.
// `key` is sorted: the key's own order may differ from the columns' order in the table.
bool backsThePrimaryKey(const IndexDesign& index, const std::vector<std::string>& key) {
  auto columns = index.columns;
  std::sort(columns.begin(), columns.end());
  return index.isUnique && !key.empty() && columns == key;
}

// SQLite keeps names beginning "sqlite_" for itself: the index of a UNIQUE constraint
// ("sqlite_autoindex_…") is written as a unique index named after its table and columns.
std::string creatableName(const IndexDesign& index, const std::string& table) {
  if (index.name.rfind("sqlite_", 0) != 0) return index.name;
  std::string name = table;
  for (const auto& column : index.columns) name += "_" + column;
  return name + (index.isUnique ? "_key" : "_idx");
}

// A PostgreSQL serial column defaults to `nextval('<sequence>'::regclass)`,
// the sequence's name as the catalogue prints it. A file that creates the table elsewhere
// must create that sequence first, or its CREATE TABLE fails on the default. The name is
// taken only when it has the shape of a (qualified) identifier.
std::optional<std::string> sequenceOfDefault(const std::optional<std::string>& expression) {
  static const std::regex nextval(R"(^nextval\('((?:[^']|'')+)'::regclass\)$)");
  static const std::regex name(
      R"(^(?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*)(?:\.(?:"(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_$]*))?$)");
  std::smatch match;
  if (!expression || !std::regex_match(*expression, match, nextval)) return std::nullopt;
  std::string sequence = std::regex_replace(match[1].str(), std::regex("''"), "'");
  if (!std::regex_match(sequence, name)) return std::nullopt;
  return sequence;
}

// The design the header creates: the table's, narrowed to `columns` when given.
TableDesign exportedDesign(const TableDetail& detail, const std::optional<std::vector<std::string>>& columns) {
  TableDesign design(detail);
  std::vector<std::string> key;
  for (const auto& column : detail.columns)
    if (column.isPrimaryKey) key.push_back(column.name);
  std::sort(key.begin(), key.end());
  std::erase_if(design.indexes, [&](const IndexDesign& index) { return backsThePrimaryKey(index, key); });
  for (auto& index : design.indexes) index.name = creatableName(index, design.name);
  if (!columns) return design;

  const auto kept = [&](const std::string& name) {
    return std::find(columns->begin(), columns->end(), name) != columns->end();
  };
  // In the table's order, which the key's columns follow; the INSERTs name theirs.
  std::erase_if(design.columns, [&](const ColumnDesign& column) { return !kept(column.name); });
  if (!std::all_of(key.begin(), key.end(), kept))
    for (auto& column : design.columns) column.isPrimaryKey = false;
  std::erase_if(design.indexes, [&](const IndexDesign& index) {
    return !std::all_of(index.columns.begin(), index.columns.end(), kept);
  });
  // A key goes whole when one of its columns is left out.
  std::erase_if(design.foreignKeys, [&](const ForeignKeyDesign& foreign) {
    const auto names = foreign.columns();
    return !std::all_of(names.begin(), names.end(), kept);
  });
  return design;
}

}  // namespace

std::optional<std::string> SQLExportOptions::ddlHeader(const std::optional<TableDetail>& detail,
                                                       const SQLDialect& dialect,
                                                       const std::optional<std::vector<std::string>>& columns) const {
  if (!includeCreate || !detail) return std::nullopt;
  const TableDesign design = exportedDesign(*detail, columns);
  auto statements = design.statements(dialect);
  if (statements.empty()) return std::nullopt;
  std::string header;
  for (const auto& column : design.columns)
    if (auto sequence = sequenceOfDefault(column.defaultValue))
      header += std::string(header.empty() ? "" : "\n") + "CREATE SEQUENCE IF NOT EXISTS " + *sequence + ";";
  for (const auto& statement : statements) header += (header.empty() ? "" : "\n") + statement + ";";
  return header;
}

std::optional<std::string> SQLExportOptions::ddlFooter(const std::optional<TableDetail>& detail,
                                                       const SQLDialect& dialect,
                                                       const std::optional<std::vector<std::string>>& columns) const {
  if (!ddlHeader(detail, dialect, columns)) return std::nullopt;
  const TableDesign design = exportedDesign(*detail, columns);
  const std::string table = dialect.qualifiedName(TableRef{design.database, design.name});
  std::string footer;
  for (const auto& column : design.columns) {
    const auto sequence = sequenceOfDefault(column.defaultValue);
    if (!sequence) continue;
    // The next value is one past the highest, and never below a new sequence's first (1).
    const std::string name = dialect.quoteIdentifier(column.name);
    footer += std::string(footer.empty() ? "" : "\n") + "SELECT pg_catalog.setval(" +
              dialect.stringLiteral(*sequence) + "::regclass, GREATEST(COALESCE(MAX(" + name + "), 0) + 1, 1), false) FROM " +
              table + ";";
  }
  if (footer.empty()) return std::nullopt;
  return footer;
}

}  // namespace orvel
