#include "OrvelDriverSQLite/SQLiteIntrospector.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "OrvelDriverSQLite/SQLiteConnection.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

namespace {

bool isText(const OrvelValue& v) { return v.kind() == OrvelValue::Kind::text; }
bool isInt(const OrvelValue& v) { return v.kind() == OrvelValue::Kind::int_; }
// A value of another kind, NULL included, counts as zero here.
bool isNonZeroInt(const OrvelValue& v) { return isInt(v) && v.intValue() != 0; }
// Callers check isText first; the result is a copy that no longer depends on the row.
std::string textOf(const OrvelValue& v) { return std::string(v.textValue()); }

// A virtual table's CREATE text without blanks and in lower case: fts5(...,content='').
std::string compactOptions(const std::string& sql) {
  // Letters inside quotes are lowered and their blanks dropped too, so the result is fit for
  // searching but not for reading names back.
  std::string options;
  for (char c : sql)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') options.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return options;
}

// Both quote styles are accepted. A table with content='docs' does not match, since its rows live
// in another table and can be read from there.
bool isContentless(const std::string& options) {
  return options.find("content=''") != std::string::npos || options.find("content=\"\"") != std::string::npos;
}

// No rows, an empty row and a first value that is no integer (such as the NULL of a SUM over
// nothing) all give nullopt, which keeps "no figure" apart from a real 0.
std::optional<std::int64_t> firstInt(const std::vector<Row>& rows) {
  if (rows.empty() || rows.front().empty() || !isInt(rows.front().front())) return std::nullopt;
  return rows.front().front().intValue();
}

}  // namespace

std::vector<DatabaseInfo> SQLiteIntrospector::databases() { return {DatabaseInfo{"main"}}; }

std::vector<SchemaObject> SQLiteIntrospector::objects(const std::optional<std::string>& /*container*/) {
  const auto rows = connection_->queryAll(
      "SELECT type, name FROM sqlite_master\n"
      // Only SQLite's own objects: "_" in a LIKE pattern matches any character, so it is
      // escaped, or a user's table named sqlite)x would be left out (and out of backups).
      "WHERE type IN ('table', 'view', 'trigger') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'\n"
      "ORDER BY type, name");
  std::vector<SchemaObject> objects;
  for (const auto& row : rows) {
    if (row.size() < 2 || !isText(row[0]) || !isText(row[1])) continue;
    const auto kind = fromRawValue<SchemaObjectKind>(row[0].textValue());
    // A type the enum does not know is skipped rather than reported as an error.
    if (!kind) continue;
    objects.push_back(SchemaObject{*kind, textOf(row[1]), std::nullopt});
  }
  return objects;
}

TableDetail SQLiteIntrospector::tableDetail(const TableRef& table) {
  const std::string quoted = dialect_.quoteIdentifier(table.name);
  TableDetail detail{table, {}, {}, {}};

  // The columns come as position, name, type, not-null flag, default and key position.
  for (const auto& row : connection_->queryAll("PRAGMA table_info(" + quoted + ")")) {
    if (row.size() < 6 || !isText(row[1])) continue;
    ColumnInfo column;
    column.name = textOf(row[1]);
    column.declaredType = isText(row[2]) ? textOf(row[2]) : "";
    column.isNullable = !isNonZeroInt(row[3]);
    column.defaultValue = row[4].displayString();
    // The value is the column's place in the key, counted from 1: in PRIMARY KEY (a, b) column b
    // gives 2, so the test is for non-zero and not for 1.
    column.isPrimaryKey = isNonZeroInt(row[5]);
    detail.columns.push_back(std::move(column));
  }

  // Set when an index has the origin "pk", meaning SQLite built it to hold the primary key. A TEXT
  // PRIMARY KEY gets such an index and an INTEGER PRIMARY KEY does not, which is what the
  // nullability step after this loop relies on.
  bool keyHasIndex = false;
  for (const auto& row : connection_->queryAll("PRAGMA index_list(" + quoted + ")")) {
    if (row.size() < 3 || !isText(row[1])) continue;
    if (row.size() > 3 && isText(row[3]) && textOf(row[3]) == "pk") keyHasIndex = true;
    IndexInfo index;
    index.name = textOf(row[1]);
    index.isUnique = isNonZeroInt(row[2]);
    // Expression parts of an index have no column name and are left out.
    for (const auto& part : connection_->queryAll("PRAGMA index_info(" + dialect_.quoteIdentifier(index.name) + ")"))
      if (part.size() >= 3 && isText(part[2])) index.columns.push_back(textOf(part[2]));
    // An index made up of expressions alone is still listed, with no columns.
    detail.indexes.push_back(std::move(index));
  }

  // A key of one column that needs no index of its own is the rowid under another name
  // (INTEGER PRIMARY KEY): SQLite gives it a value rather than NULL, though the table's
  // columns say it may be NULL.
  const auto keyColumns = std::count_if(detail.columns.begin(), detail.columns.end(),
                                        [](const ColumnInfo& c) { return c.isPrimaryKey; });
  if (keyColumns == 1 && !keyHasIndex)
    for (auto& column : detail.columns)
      if (column.isPrimaryKey) column.isNullable = false;

  for (const auto& row : connection_->queryAll("PRAGMA foreign_key_list(" + quoted + ")")) {
    // Here 2 is the parent table, 3 this table's column and 4 the parent's column, so the values
    // are reordered for the struct below.
    if (row.size() < 5 || !isText(row[2]) || !isText(row[3])) continue;
    // A key that names only the parent table refers to its primary key: no parent column.
    // SQLite keeps no constraint names; its actions come as on_update (5), on_delete (6).
    ForeignKeyInfo key{textOf(row[3]), textOf(row[2]), isText(row[4]) ? textOf(row[4]) : ""};
    if (row.size() > 6 && isText(row[5])) key.onUpdate = textOf(row[5]);
    if (row.size() > 6 && isText(row[6])) key.onDelete = textOf(row[6]);
    // A key over several columns comes as one row per pair, numbered from 0 (seq, 1).
    if (isInt(row[1])) key.keyPosition = static_cast<int>(row[1].intValue()) + 1;
    // Each column pair becomes an entry of its own: a key over (a, b) gives two entries, with
    // positions 1 and 2.
    detail.foreignKeys.push_back(std::move(key));
  }

  // Indexes SQLite makes for a constraint have no text and come back with the table.
  for (const auto& row : connection_->queryAll(
           "SELECT type, sql FROM sqlite_master\n"
           "WHERE tbl_name = " + dialect_.stringLiteral(table.name) + " COLLATE NOCASE AND sql IS NOT NULL\n"
           "  AND type IN ('table', 'index', 'trigger')\n"
           "ORDER BY type <> 'table', type <> 'index', rowid")) {
    if (row.size() < 2 || !isText(row[0]) || !isText(row[1])) continue;
    if (textOf(row[0]) == "table") detail.definition = textOf(row[1]);
    else detail.dependentDefinitions.push_back(textOf(row[1]));
  }
  return detail;
}

TableStats SQLiteIntrospector::tableStats(const TableRef& table) {
  TableStats stats;
  // This counts by scanning, so it can take long on a large table. It stands outside the try
  // block: a table that cannot be counted fails the whole call.
  stats.estimatedRowCount = firstInt(connection_->queryAll("SELECT COUNT(*) FROM " + dialect_.quoteIdentifier(table.name)));
  try {
    // The dbstat table lists pages under the name of the table or index that owns them, so the
    // pages of the table's indexes are not part of this sum.
    stats.sizeBytes = firstInt(connection_->queryAll("SELECT SUM(pgsize) FROM dbstat WHERE name = ?", {table.name}));
  } catch (const DriverError& error) {
    // A library built without the dbstat table still answers, without a size; a
    // cancellation or a closed connection is not a missing figure.
    if (error.kind() != DriverError::Kind::queryFailed) throw;
  }
  stats.engine = "SQLite";
  return stats;
}

// Each object's own text, looked up by kind as well as name: a trigger or index may share
// its name with a table.
std::string SQLiteIntrospector::storedSQL(const SchemaObject& object) {
  // The raw values of the enum are the same words the catalogue keeps in its type column;
  // objects() makes the opposite conversion.
  const auto rows = connection_->queryAll("SELECT sql FROM sqlite_master WHERE name = ? AND type = ?",
                                          {object.name, std::string(rawValue(object.kind))});
  // A row whose sql is NULL, as for an index SQLite made itself, ends in the same error as a
  // missing object.
  if (!rows.empty() && !rows.front().empty() && isText(rows.front().front())) return textOf(rows.front().front());
  throw DriverError::queryFailed("DDL of " + object.name + " not found");
}

// The table's explicit indexes (those SQLite makes for its own keys have no text).
std::string SQLiteIntrospector::indexSQL(const std::string& table) {
  // Statements are joined by ";" and a line break with none after the last, so callers add their
  // own ending; a table without explicit indexes gives an empty text.
  std::string out;
  for (const auto& row : connection_->queryAll("SELECT sql FROM sqlite_master\n"
                                               "WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL\n"
                                               "ORDER BY name",
                                               {table}))
    if (!row.empty() && isText(row.front())) out += (out.empty() ? "" : ";\n") + textOf(row.front());
  return out;
}

std::string SQLiteIntrospector::ddl(const SchemaObject& object) {
  // The stored text has no closing ";". One is added only when indexes follow, so a lone statement
  // comes back just as it was stored.
  std::string text = storedSQL(object);
  if (object.kind == SchemaObjectKind::table)
    if (const auto indexes = indexSQL(object.name); !indexes.empty()) text += ";\n" + indexes + ";";
  return text;
}

std::vector<std::pair<std::string, std::vector<std::string>>> SQLiteIntrospector::contentlessIndexes() {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  // The shadow names are gathered once, before the loop, and then matched against each contentless
  // table found.
  std::vector<std::string> shadows;
  for (const auto& row : connection_->queryAll("SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'shadow'"))
    if (!row.empty() && isText(row[0])) shadows.push_back(textOf(row[0]));
  for (const auto& row : connection_->queryAll("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                                               "'CREATE VIRTUAL TABLE%' ORDER BY name")) {
    if (row.size() < 2 || !isText(row[0]) || !isText(row[1])) continue;
    const std::string options = compactOptions(textOf(row[1]));
    // Compacting makes one search enough for any spacing or case: "CREATE VIRTUAL TABLE d USING
    // fts5(a, content = '')" becomes "createvirtualtabledusingfts5(a,content='')", which holds
    // both texts looked for.
    if (options.find("usingfts5(") == std::string::npos || !isContentless(options)) continue;
    const std::string name = textOf(row[0]);
    // Shadow tables are recognised by their prefix: for a table docs, the name docs_data matches,
    // while docs_ alone is too short.
    std::vector<std::string> own;
    for (const auto& shadow : shadows)
      if (shadow.size() > name.size() + 1 && shadow.compare(0, name.size() + 1, name + "_") == 0) own.push_back(shadow);
    out.emplace_back(name, std::move(own));
  }
  return out;
}

std::vector<std::string> SQLiteIntrospector::contentlessFTS4Tables() {
  std::vector<std::string> out;
  for (const auto& row : connection_->queryAll("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                                               "'CREATE VIRTUAL TABLE%' ORDER BY name")) {
    if (row.size() < 2 || !isText(row[0]) || !isText(row[1])) continue;
    // The same test as for FTS5, but without collecting shadow tables, since backupLeftOut and
    // backupScript need just the table's name.
    const std::string options = compactOptions(textOf(row[1]));
    if (options.find("usingfts4(") != std::string::npos && isContentless(options)) out.push_back(textOf(row[0]));
  }
  return out;
}

std::vector<Introspector::BackupLeftOut> SQLiteIntrospector::backupLeftOut(const std::vector<SchemaObject>& objects) {
  std::vector<BackupLeftOut> out;
  const auto contentless = contentlessFTS4Tables();
  // The position in the caller's list is reported, not the name, so the list must not be reordered
  // before the result is used.
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (objects[i].kind == SchemaObjectKind::table &&
        std::find(contentless.begin(), contentless.end(), objects[i].name) != contentless.end())
      out.push_back({i, "a contentless FTS4 table, whose rows the engine does not give back: its index is left out "
                        "(the table is made empty)", false});
  return out;
}

Introspector::BackupScript SQLiteIntrospector::backupScript(const SchemaObject& object) {
  if (object.kind == SchemaObjectKind::table) {
    // The special cases come first, because a contentless table must not reach the general path
    // below, which leaves holdsRows as it is and so would have its rows read.
    const auto contentless = contentlessFTS4Tables();
    if (std::find(contentless.begin(), contentless.end(), object.name) != contentless.end()) {
      BackupScript script{storedSQL(object), {}, TableRef{std::nullopt, object.name}};
      script.holdsRows = false;
      return script;
    }
    for (const auto& [index, shadows] : contentlessIndexes()) {
      if (index == object.name) {  // its rows are its shadow tables'
        BackupScript script{storedSQL(object), {}, TableRef{std::nullopt, object.name}};
        script.holdsRows = false;
        return script;
      }
      // Creating the virtual table has already made this shadow table and may have put first rows
      // in it. The script therefore empties it instead of creating it, and relies on
      // backupDependencies to place it after its table.
      if (std::find(shadows.begin(), shadows.end(), object.name) != shadows.end())  // made by its table
        return {"DELETE FROM " + dialect_.quoteIdentifier(object.name), {}, TableRef{std::nullopt, object.name}};
    }
  }
  BackupScript script{storedSQL(object), {}, TableRef{std::nullopt, object.name}};
  // Views and triggers need nothing beyond their stored text.
  if (object.kind != SchemaObjectKind::table) return script;
  // Filling the table first and building the indexes afterwards spares updating them row by row.
  script.afterData = indexSQL(object.name);
  // Generated columns (hidden 2: virtual, 3: stored) take no values: the rows carry the others.
  std::vector<std::string> stored;
  // The column list is handed over only if a generated column turns up. For t(a, b AS (a * 2), c)
  // rowColumns becomes a, c; for a table without generated columns it stays unset.
  bool computed = false;
  for (const auto& row : connection_->queryAll("PRAGMA table_xinfo(" + dialect_.quoteIdentifier(object.name) + ")")) {
    if (row.size() < 7 || !isText(row[1])) continue;
    const bool generated = isInt(row[6]) && (row[6].intValue() == 2 || row[6].intValue() == 3);
    if (generated)
      computed = true;
    else
      stored.push_back(textOf(row[1]));
  }
  if (computed) script.rowColumns = std::move(stored);
  return script;
}

std::vector<SchemaObject> SQLiteIntrospector::backupObjects(std::vector<SchemaObject> objects) {
  std::set<std::string> shadows;
  for (const auto& row : connection_->queryAll("SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'shadow'"))
    if (!row.empty() && isText(row[0])) shadows.insert(textOf(row[0]));
  // Taking these names out of the set keeps their tables in the backup. With docs contentless and
  // notes an ordinary FTS5 table, docs_data stays in the list and notes_data is removed.
  for (const auto& [index, own] : contentlessIndexes())
    for (const auto& shadow : own) shadows.erase(shadow);
  std::erase_if(objects, [&](const SchemaObject& object) {
    return object.kind == SchemaObjectKind::table && shadows.count(object.name) > 0;
  });
  return objects;
}

std::vector<std::pair<std::size_t, std::size_t>> SQLiteIntrospector::backupDependencies(
    const std::vector<SchemaObject>& objects) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Only tables are matched, and a name the caller's list does not hold gives nullopt, so a
  // partial backup yields no pair for it.
  auto indexOf = [&](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < objects.size(); ++i)
      if (objects[i].kind == SchemaObjectKind::table && objects[i].name == name) return i;
    return std::nullopt;
  };
  // Each pair is the dependent's position followed by that of the table it needs: for the list
  // docs, docs_data the result is (1, 0).
  for (const auto& [index, shadows] : contentlessIndexes()) {
    const auto table = indexOf(index);
    if (!table) continue;
    for (const auto& shadow : shadows)
      if (const auto at = indexOf(shadow)) out.emplace_back(*at, *table);
  }
  return out;
}

std::vector<std::string> SQLiteIntrospector::backupPreamble(const std::vector<SchemaObject>& /*objects*/) {
  std::vector<std::string> out;
  for (const char* pragma : {"user_version", "application_id"})
    if (const auto value = firstInt(connection_->queryAll(std::string("PRAGMA ") + pragma)); value && *value != 0)
      out.push_back(std::string("PRAGMA ") + pragma + " = " + std::to_string(*value));
  return out;
}

Introspector::BackupScript SQLiteIntrospector::tableFileScript(const SchemaObject& table) {
  // The counter goes behind the index statements in afterData, because it must follow the rows.
  // The first half of each pair, the table written to, is not needed here.
  BackupScript script = backupScript(table);
  for (const auto& [name, counter] : backupEpilogue({table}))
    script.afterData += (script.afterData.empty() ? "" : ";\n") + counter;
  return script;
}

std::vector<std::pair<std::string, std::string>> SQLiteIntrospector::backupEpilogue(
    const std::vector<SchemaObject>& objects) {
  std::vector<std::pair<std::string, std::string>> out;
  // SQLite creates sqlite_sequence along with the first AUTOINCREMENT table, so it is looked up
  // first; selecting from it in a file without one would fail.
  const bool counted = !connection_->queryAll("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                                              "'sqlite_sequence'").empty();
  if (!counted) return out;
  for (const auto& row : connection_->queryAll("SELECT name, seq FROM sqlite_sequence ORDER BY name")) {
    if (row.size() < 2 || !isText(row[0]) || !isInt(row[1])) continue;
    const std::string name = textOf(row[0]);
    const bool backedUp = std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& object) {
      return object.kind == SchemaObjectKind::table && object.name == name;
    });
    // Counters of tables outside the list are dropped, which lets tableFileScript ask for a single
    // table.
    if (!backedUp) continue;
    const std::string literal = dialect_.stringLiteral(name);
    // Inserting the rows has already made a counter entry, and sqlite_sequence has no unique key
    // on name, so the old entry is deleted first or there would be two. If the highest id left is
    // 38 but the counter stood at 41, the next row gets 42 and not 39.
    out.emplace_back("sqlite_sequence", "DELETE FROM sqlite_sequence WHERE name = " + literal +
                                            ";\nINSERT INTO sqlite_sequence (name, seq) VALUES (" + literal + ", " +
                                            std::to_string(row[1].intValue()) + ")");
  }
  return out;
}

}  // namespace orvel
