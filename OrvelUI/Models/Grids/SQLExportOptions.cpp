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

}  // namespace

std::optional<std::string> SQLExportOptions::ddlHeader(const std::optional<TableDetail>& detail,
                                                       const SQLDialect& dialect) const {
  if (!includeCreate || !detail) return std::nullopt;
  TableDesign design(*detail);
  std::vector<std::string> key;
  for (const auto& column : detail->columns)
    if (column.isPrimaryKey) key.push_back(column.name);
  std::sort(key.begin(), key.end());
  std::erase_if(design.indexes, [&](const IndexDesign& index) { return backsThePrimaryKey(index, key); });
  for (auto& index : design.indexes) index.name = creatableName(index, design.name);
  auto statements = design.statements(dialect);
  if (statements.empty()) return std::nullopt;
  std::string header;
  for (const auto& column : design.columns)
    if (auto sequence = sequenceOfDefault(column.defaultValue))
      header += std::string(header.empty() ? "" : "\n") + "CREATE SEQUENCE IF NOT EXISTS " + *sequence + ";";
  for (const auto& statement : statements) header += (header.empty() ? "" : "\n") + statement + ";";
  return header;
}

}  // namespace orvel
