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

// The CREATE statements of `design`: the sequences its defaults name, the table, its
// indexes; none when no column is named.
std::optional<std::string> createText(const TableDesign& design, const SQLDialect& dialect) {
  auto statements = design.statements(dialect);
  if (statements.empty()) return std::nullopt;
  std::string header;
  for (const auto& column : design.columns)
    if (auto sequence = sequenceOfDefault(column.defaultValue))
      header += std::string(header.empty() ? "" : "\n") + "CREATE SEQUENCE IF NOT EXISTS " + *sequence + ";";
  for (const auto& statement : statements) header += (header.empty() ? "" : "\n") + statement + ";";
  return header;
}

// Each sequence the CREATE statements make, set past the highest value of its column.
std::string sequenceSettings(const TableDesign& design, const SQLDialect& dialect) {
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
  return footer;
}

std::string addForeignKey(const TableDesign& design, const ForeignKeyDesign& key, const SQLDialect& dialect) {
  std::string out = "ALTER TABLE " + dialect.qualifiedName(TableRef{design.database, design.name}) + " ADD ";
  if (key.constraintName && !key.constraintName->empty())
    out += "CONSTRAINT " + dialect.quoteIdentifier(*key.constraintName) + " ";
  return out + TableDesign::referenceClause(key, dialect);
}

// A dollar quote's tag that `body` does not hold, so no name inside can end the quote.
std::string dollarTag(const std::string& body) {
  std::string tag = "$fk$";
  for (int n = 1; body.find(tag) != std::string::npos; ++n) tag = "$fk" + std::to_string(n) + "$";
  return tag;
}

// PostgreSQL cannot name a table that is not there: each key is added where its table
// exists, and a notice names each one left out.
constexpr const char* kPostgresKeysNote =
    "-- Foreign keys: each needs the table it references. It is added where that table exists;\n"
    "-- where it does not, a notice says so and the key is left out.";

// The key `add` adds (an ALTER TABLE), and `comment` (its COMMENT ON, or nothing) after it,
// in a block that runs them where `relation` (a name as to_regclass reads it) exists and
// else raises a notice naming the key.
std::string postgresGuardedKey(const std::string& add, const std::string& relation, const std::string& columns,
                               const std::string& table, const std::string& referenced, const SQLDialect& dialect,
                               const std::string& comment = {}) {
  const std::string notice =
      "Foreign key (" + columns + ") of " + table + " not added: table " + referenced + " does not exist";
  const std::string body = "\nBEGIN\n  IF to_regclass(" + dialect.stringLiteral(relation) + ") IS NULL THEN\n    RAISE NOTICE '%', " +
                           dialect.stringLiteral(notice) + ";\n  ELSE\n    " + add + ";\n" +
                           (comment.empty() ? "" : "    " + comment + ";\n") + "  END IF;\nEND\n";
  const std::string tag = dollarTag(body);
  return "DO " + tag + body + tag + ";";
}

std::string postgresForeignKeys(const TableDesign& design, const std::vector<ForeignKeyDesign>& keys,
                                const SQLDialect& dialect) {
  std::string out = kPostgresKeysNote;
  for (const auto& key : keys) {
    std::string columns;
    for (const auto& column : key.columns()) columns += (columns.empty() ? "" : ", ") + column;
    out += "\n" + postgresGuardedKey(addForeignKey(design, key, dialect), dialect.quoteIdentifier(key.referencedTable),
                                     columns, design.name, key.referencedTable, dialect);
  }
  return out;
}

// MariaDB adds a key whose table is not there yet while its checks are off; the rows
// already in are not checked against it either.
std::string mariaDBForeignKeys(const TableDesign& design, const std::vector<ForeignKeyDesign>& keys,
                               const SQLDialect& dialect) {
  std::string out =
      "-- Foreign keys: each needs the table it references. They are added with the checks off,\n"
      "-- so a key whose table is not there yet holds once that table is made.\n"
      "SET @old_foreign_key_checks = @@foreign_key_checks, foreign_key_checks = 0;";
  for (const auto& key : keys) out += "\n" + addForeignKey(design, key, dialect) + ";";
  return out + "\nSET foreign_key_checks = @old_foreign_key_checks;";
}

}  // namespace

std::optional<std::string> SQLExportOptions::ddlHeader(const std::optional<TableDetail>& detail,
                                                       const SQLDialect& dialect,
                                                       const std::optional<std::vector<std::string>>& columns) const {
  if (!includeCreate || !detail) return std::nullopt;
  return createText(exportedDesign(*detail, columns), dialect);
}

std::optional<std::string> SQLExportOptions::ddlFooter(const std::optional<TableDetail>& detail,
                                                       const SQLDialect& dialect,
                                                       const std::optional<std::vector<std::string>>& columns) const {
  if (!ddlHeader(detail, dialect, columns)) return std::nullopt;
  auto footer = sequenceSettings(exportedDesign(*detail, columns), dialect);
  if (footer.empty()) return std::nullopt;
  return footer;
}

SQLExportOptions::TableFile SQLExportOptions::tableFile(const std::optional<TableDetail>& detail,
                                                        const SQLDialect& dialect, DriverID driver,
                                                        bool transactions) const {
  const std::string begin = dialect.beginTransactionSQL() + ";";
  const std::string commit = "COMMIT;";
  auto joined = [](std::vector<std::string> parts) {
    std::string out;
    for (const auto& part : parts)
      if (!part.empty()) out += (out.empty() ? "" : "\n\n") + part;
    return out.empty() ? std::optional<std::string>() : std::optional<std::string>(out);
  };
  TableDesign design = detail ? exportedDesign(*detail, std::nullopt) : TableDesign();
  // A MariaDB table is qualified by its database: the file writes into the database it is
  // replayed in.
  if (driver == DriverID::mysql) design.database = std::nullopt;
  const bool keysLast = driver == DriverID::postgres || driver == DriverID::mysql;
  std::vector<ForeignKeyDesign> keys;
  if (keysLast) {
    for (const auto& key : design.foreignKeys)
      if (TableDesign::isValidForeignKey(key)) keys.push_back(key);
    design.foreignKeys.clear();
  }
  const auto creates = includeCreate && detail ? createText(design, dialect) : std::nullopt;
  if (!creates) {
    if (!transactions) return {};
    return {begin, commit};
  }
  const std::string settings = sequenceSettings(design, dialect);
  const std::string opening = transactions ? begin + "\n" : "";
  switch (driver) {
    case DriverID::postgres:
      return {opening + *creates, joined({settings, keys.empty() ? "" : postgresForeignKeys(design, keys, dialect),
                                          transactions ? commit : ""})};
    case DriverID::mysql:
      return {joined({"-- The server commits each CREATE and ALTER TABLE at once: the rows alone are one "
                      "transaction.\n" + *creates,
                      transactions ? begin : ""}),
              joined({transactions ? commit : "", keys.empty() ? "" : mariaDBForeignKeys(design, keys, dialect)})};
    default: {
      std::string note;
      if (driver == DriverID::sqlite && !design.foreignKeys.empty())
        note = "-- SQLite takes foreign keys in CREATE TABLE alone, naming a table that may not exist yet;\n"
               "-- where PRAGMA foreign_keys is on, the tables they reference must exist before the rows go in.\n";
      return {opening + note + *creates, joined({settings, transactions ? commit : ""})};
    }
  }
}

SQLExportOptions::TableFile SQLExportOptions::backupTableFile(const BackupService::TableScript& script,
                                                              const SQLDialect& dialect, DriverID driver,
                                                              bool transactions) {
  auto ended = [](const std::string& sql) { return sql.empty() || sql.back() == ';' ? sql : sql + ";"; };
  const std::string begin = dialect.beginTransactionSQL() + ";";
  const std::string commit = "COMMIT;";
  // The reading the text was read in, set as a backup's file sets it.
  auto section = [](const char* title, const std::vector<std::string>& statements) {
    std::string text;
    for (const auto& statement : statements) text += (text.empty() ? std::string("-- ") + title : "") + "\n" + statement + ";";
    return text;
  };
  const std::string head = script.reading ? section("SETTINGS", script.reading->fileHead()) : "";
  const std::string tail = script.reading ? section("SETTINGS BACK", script.reading->fileTail()) : "";
  TableFile file;
  file.rowsQuery = script.rowsQuery;
  file.rowsInto = script.rowsInto;
  std::string before, after;
  if (driver == DriverID::mysql) {
    before = "-- The server commits each CREATE and ALTER TABLE at once: the rows alone are one transaction.\n"
             "-- The key checks are off until the rows are in, so a key whose table is made later holds from then\n"
             "-- on; the rows in are not checked against it either.\n"
             "SET @old_foreign_key_checks = @@foreign_key_checks, foreign_key_checks = 0;\n" +
             ended(script.create);
    if (transactions) before += "\n\n" + begin;
    if (!script.afterRows.empty()) after = ended(script.afterRows) + "\n";
    after += "SET foreign_key_checks = @old_foreign_key_checks;";
    if (!tail.empty()) after += "\n\n" + tail;  // the rows' COMMIT needs none of the file's settings
    if (transactions) after += "\n\n" + commit;
  } else {
    before = (transactions ? begin + "\n" : "") + ended(script.create);
    after = ended(script.afterRows);
    if (driver == DriverID::postgres && !script.foreignKeys.empty()) {
      std::string keys = kPostgresKeysNote;
      for (const auto& key : script.foreignKeys)
        keys += "\n" + postgresGuardedKey(key.statement, key.referencedRelation, key.columns, script.rowsInto.name,
                                          key.referencedName, dialect, key.comment);
      after += (after.empty() ? "" : "\n\n") + keys;
    }
    if (transactions) after += (after.empty() ? "" : "\n\n") + commit;
  }
  if (!script.privileges.empty()) {
    after += std::string(after.empty() ? "" : "\n\n") +
             "-- The privileges, each on its own once the rows are in: a role missing here fails only its own grant.";
    for (const auto& statement : script.privileges) after += "\n" + ended(statement);
  }
  if (!head.empty()) before = head + "\n\n" + before;
  if (!tail.empty() && driver != DriverID::mysql) after += std::string(after.empty() ? "" : "\n\n") + tail;
  file.reading = script.reading;
  file.beforeRows = before;
  if (!after.empty()) file.afterRows = after;
  return file;
}

}  // namespace orvel
