/*
 * Answers questions about databases, objects, tables and definitions by querying the system
 * catalogue and mapping rows by column position, so a SELECT list and the indexes read below it
 * must change together. Each query takes its own turn on the connection; the several queries of
 * objects() or tableDetail() are no single snapshot, and other statements may run between them.
 * The cell helpers return nothing for a missing or unexpected value, and rows without their
 * essential names are skipped. The database field of a TableRef or SchemaObject is used as the
 * schema here, with dbo when it is absent. ddl() builds on tableDetail() for tables.
 */
#include "OrvelDriverSQLServer/SQLServerIntrospector.h"

#include <algorithm>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverSQLServer/SQLServerConnection.h"

namespace orvel {

namespace {

const std::string kDefaultSchema = "dbo";

// Points into the row, so the result must not outlive it. A row that is too short gives null
// instead of an out-of-range access.
const OrvelValue* at(const Row& row, std::size_t index) { return index < row.size() ? &row[index] : nullptr; }

// SQL NULL and a value of another kind both come back as nullopt; nothing is converted. The
// integer and boolean helpers below follow the same rule.
std::optional<std::string> textAt(const Row& row, std::size_t index) {
  auto* v = at(row, index);
  if (!v || v->kind() != OrvelValue::Kind::text) return std::nullopt;
  return std::string(v->textValue());
}

std::optional<std::int64_t> intAt(const Row& row, std::size_t index) {
  auto* v = at(row, index);
  if (!v || v->kind() != OrvelValue::Kind::int_) return std::nullopt;
  return v->intValue();
}

std::optional<bool> boolAt(const Row& row, std::size_t index) {
  auto* v = at(row, index);
  if (!v || v->kind() != OrvelValue::Kind::bool_) return std::nullopt;
  return v->boolValue();
}

// Needed for sys.objects.type, a char(2) column: a view arrives as "V" and a trailing space, which
// would not equal "V".
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> splitColumns(const std::string& list) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  // Empty pieces are dropped: "a,,b" gives a and b, and an empty list gives no columns. After the
  // last piece start becomes size + 1, which ends the loop.
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) columns.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return columns;
}

// The catalogue names a key's actions with underscores ("SET_DEFAULT"); the other
// engines, and the statements, with spaces.
std::optional<std::string> referentialAction(const std::optional<std::string>& described) {
  if (!described) return std::nullopt;
  std::string out = *described;
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// The catalogue stores -1 for the max types, so -1 gives "(max)" and 50 gives "(50)".
std::string lengthSuffix(std::int64_t length) { return length < 0 ? "(max)" : "(" + std::to_string(length) + ")"; }

}  // namespace

SQLServerIntrospector::SQLServerIntrospector(std::shared_ptr<SQLServerConnection> connection)
    : connection_(std::move(connection)) {}

std::string SQLServerIntrospector::objectNameLiteral(const std::optional<std::string>& schema,
                                                     const std::string& name) const {
  // The name is bracketed first and then made a string literal, as in '[dbo].[orders]', because
  // OBJECT_ID and sp_helptext parse the string as a name. Without the brackets a dot inside a name
  // would split it.
  return dialect_.stringLiteral(dialect_.quoteIdentifier(schema.value_or(kDefaultSchema)) + "." +
                                dialect_.quoteIdentifier(name));
}

// Rebuilds the type as it is written in a declaration. An nvarchar with max_length 100 becomes
// nvarchar(50); -1 is passed on unhalved, since -1 / 2 is 0 in C++ and would give "(0)". A decimal
// with precision 10 and scale 2 becomes decimal(10, 2), while the time types carry their
// fractional digits in scale. Other types keep their bare name.
std::string SQLServerIntrospector::declaredType(const std::string& typeName, std::int64_t maxLength,
                                                std::int64_t precision, std::int64_t scale) {
  if (typeName == "char" || typeName == "varchar" || typeName == "binary" || typeName == "varbinary")
    return typeName + lengthSuffix(maxLength);
  // max_length counts bytes; these types hold two per character.
  if (typeName == "nchar" || typeName == "nvarchar") return typeName + lengthSuffix(maxLength < 0 ? -1 : maxLength / 2);
  if (typeName == "decimal" || typeName == "numeric")
    return typeName + "(" + std::to_string(precision) + ", " + std::to_string(scale) + ")";
  if (typeName == "datetime2" || typeName == "time" || typeName == "datetimeoffset")
    return typeName + "(" + std::to_string(scale) + ")";
  return typeName;
}

std::vector<DatabaseInfo> SQLServerIntrospector::databases() {
  std::vector<DatabaseInfo> result;
  // Ids 1 to 4 are the system databases master, tempdb, model and msdb.
  for (const auto& row : connection_->queryAll("SELECT name FROM sys.databases WHERE database_id > 4 ORDER BY name"))
    if (auto name = textAt(row, 0)) result.push_back({*name});
  return result;
}

std::vector<SchemaObject> SQLServerIntrospector::objects(const std::optional<std::string>& schema) {
  const std::string s = dialect_.stringLiteral(schema.value_or(kDefaultSchema));
  std::vector<SchemaObject> result;
  // Shared by the two queries on sys.objects; kindOf receives the type code already trimmed.
  auto collect = [&](const std::string& sql, auto kindOf) {
    for (const auto& row : connection_->queryAll(sql)) {
      auto schemaName = textAt(row, 0), name = textAt(row, 1), type = textAt(row, 2);
      if (schemaName && name && type) result.push_back({kindOf(trimmed(*type)), *name, *schemaName});
    }
  };
  // U marks user tables and V views, so ordering by type lists the tables first.
  collect(
      "SELECT s.name, o.name, o.type\nFROM sys.objects o\nJOIN sys.schemas s ON s.schema_id = o.schema_id\n"
      "WHERE o.type IN ('U', 'V') AND s.name = " + s + "\nORDER BY o.type, o.name",
      [](const std::string& type) { return type == "V" ? SchemaObjectKind::view : SchemaObjectKind::table; });
  // P is a procedure; FN, IF and TF are scalar, inline table-valued and multi-statement
  // table-valued functions, all reported as functions.
  collect(
      "SELECT s.name, o.name, o.type\nFROM sys.objects o\nJOIN sys.schemas s ON s.schema_id = o.schema_id\n"
      "WHERE o.type IN ('P', 'FN', 'TF', 'IF') AND s.name = " + s + "\nORDER BY o.name",
      [](const std::string& type) { return type == "P" ? SchemaObjectKind::procedure : SchemaObjectKind::function; });
  // A trigger is listed under the schema of the table or view it belongs to. The inner join leaves
  // out database-level triggers, which have no parent object.
  for (const auto& row : connection_->queryAll(
           "SELECT s.name, tr.name\nFROM sys.triggers tr\nJOIN sys.objects o ON o.object_id = tr.parent_id\n"
           "JOIN sys.schemas s ON s.schema_id = o.schema_id\nWHERE s.name = " + s + "\nORDER BY tr.name")) {
    auto schemaName = textAt(row, 0), name = textAt(row, 1);
    if (schemaName && name) result.push_back({SchemaObjectKind::trigger, *name, *schemaName});
  }
  return result;
}

TableDetail SQLServerIntrospector::tableDetail(const TableRef& table) {
  // If no such object exists, OBJECT_ID gives NULL, the three queries match no rows and the detail
  // comes back empty rather than as an error.
  const std::string q = objectNameLiteral(table.database, table.name);
  TableDetail detail{table, {}, {}, {}};

  // The LEFT JOIN keeps columns outside the primary key and only marks those in it. Joining on
  // both object_id and column_id matters, as column ids repeat from table to table.
  for (const auto& row : connection_->queryAll(
           "SELECT c.name, TYPE_NAME(c.user_type_id), c.is_nullable,\n"
           "       OBJECT_DEFINITION(c.default_object_id),\n"
           "       CASE WHEN pk.column_id IS NOT NULL THEN 1 ELSE 0 END,\n"
           "       c.max_length, c.precision, c.scale\n"
           "FROM sys.columns c\n"
           "LEFT JOIN (\n"
           "    SELECT ic.column_id, ic.object_id\n"
           "    FROM sys.index_columns ic\n"
           "    JOIN sys.indexes i ON i.object_id = ic.object_id AND i.index_id = ic.index_id\n"
           "    WHERE i.is_primary_key = 1\n"
           ") pk ON pk.object_id = c.object_id AND pk.column_id = c.column_id\n"
           "WHERE c.object_id = OBJECT_ID(" + q + ")\n"
           "ORDER BY c.column_id")) {
    auto name = textAt(row, 0), type = textAt(row, 1);
    if (!name || !type) continue;
    auto maxLength = intAt(row, 5), precision = intAt(row, 6), scale = intAt(row, 7);
    // The bare type name is used unless all three numbers are present.
    std::string declared = maxLength && precision && scale ? declaredType(*type, *maxLength, *precision, *scale) : *type;
    auto* fallback = at(row, 3);
    std::optional<std::string> defaultValue = fallback ? fallback->displayString() : std::nullopt;
    auto pk = intAt(row, 4);
    // A column whose nullability is unknown counts as nullable. is_nullable is a bit and read as a
    // boolean, while the CASE above yields an integer, hence the comparison with 0.
    detail.columns.push_back({*name, declared, boolAt(row, 2).value_or(true), defaultValue, pk && *pk != 0});
  }

  // FOR XML PATH('') joins the names into one string such as ",a,b", and STUFF cuts off the first
  // comma, leaving "a,b" for splitColumns. Heaps have an entry without a name in sys.indexes,
  // which the filter removes.
  for (const auto& row : connection_->queryAll(
           "SELECT i.name, i.is_unique,\n"
           "       STUFF((\n"
           "           SELECT ',' + c.name\n"
           "           FROM sys.index_columns ic\n"
           "           JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id\n"
           "           WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id\n"
           "           ORDER BY ic.key_ordinal\n"
           "           FOR XML PATH('')\n"
           "       ), 1, 1, '')\n"
           "FROM sys.indexes i\n"
           "WHERE i.object_id = OBJECT_ID(" + q + ") AND i.name IS NOT NULL\n"
           "ORDER BY i.name")) {
    auto name = textAt(row, 0);
    if (!name) continue;
    auto columns = textAt(row, 2);
    detail.indexes.push_back({*name, boolAt(row, 1).value_or(false), columns ? splitColumns(*columns) : std::vector<std::string>{}});
  }

  // There is one row per pair of columns, so a foreign key over two columns gives two entries in
  // foreignKeys.
  for (const auto& row : connection_->queryAll(
           "SELECT pc.name, rt.name, rc.name, fk.delete_referential_action_desc, fk.update_referential_action_desc\n"
           "FROM sys.foreign_key_columns fkc\n"
           "JOIN sys.foreign_keys fk ON fk.object_id = fkc.constraint_object_id\n"
           "JOIN sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id\n"
           "JOIN sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id\n"
           "JOIN sys.objects rt ON rt.object_id = fkc.referenced_object_id\n"
           "WHERE fkc.parent_object_id = OBJECT_ID(" + q + ")")) {
    auto column = textAt(row, 0), referencedTable = textAt(row, 1), referencedColumn = textAt(row, 2);
    if (!column || !referencedTable || !referencedColumn) continue;
    ForeignKeyInfo key{*column, *referencedTable, *referencedColumn};
    key.onDelete = referentialAction(textAt(row, 3));
    key.onUpdate = referentialAction(textAt(row, 4));
    detail.foreignKeys.push_back(std::move(key));
  }
  return detail;
}

TableStats SQLServerIntrospector::tableStats(const TableRef& table) {
  const std::string q = objectNameLiteral(table.database, table.name);
  // Index id 0 is the heap and 1 the clustered index; a table has one or the other, and adding
  // further indexes would count rows again. The size does cover every index, in pages of 8192
  // bytes: 3 pages make 24576. minor_id 0 selects the description of the table itself, not of a
  // column.
  auto rows = connection_->queryAll(
      "SELECT\n"
      "    (SELECT SUM(row_count) FROM sys.dm_db_partition_stats\n"
      "     WHERE object_id = OBJECT_ID(" + q + ") AND index_id IN (0, 1)),\n"
      "    (SELECT SUM(reserved_page_count) * 8192 FROM sys.dm_db_partition_stats\n"
      "     WHERE object_id = OBJECT_ID(" + q + ")),\n"
      "    (SELECT CAST(value AS NVARCHAR(MAX)) FROM sys.extended_properties\n"
      "     WHERE major_id = OBJECT_ID(" + q + ") AND minor_id = 0 AND name = 'MS_Description')");
  TableStats stats;
  if (rows.empty()) return stats;
  // A subquery that finds nothing gives NULL, and the matching field then stays unset.
  stats.estimatedRowCount = intAt(rows.front(), 0);
  stats.sizeBytes = intAt(rows.front(), 1);
  stats.comment = textAt(rows.front(), 2);
  return stats;
}

std::string SQLServerIntrospector::ddl(const SchemaObject& object) {
  const std::string schema = object.database.value_or(kDefaultSchema);
  if (object.kind == SchemaObjectKind::view || object.kind == SchemaObjectKind::function ||
      object.kind == SchemaObjectKind::procedure || object.kind == SchemaObjectKind::trigger) {
    std::string text;
    bool found = false;
    // sp_helptext returns the definition in pieces that carry their own line breaks, so they are
    // joined with nothing in between.
    for (const auto& row : connection_->queryAll("EXEC sp_helptext " + objectNameLiteral(schema, object.name)))
      if (auto line = textAt(row, 0)) {
        text += *line;
        found = true;
      }
    if (!found) throw DriverError::queryFailed("Cannot fetch definition for " + object.name);
    return text;
  }

  // A table has no stored definition, so the statement is put together from its columns and
  // primary key. The indexes and foreign keys in the detail are not written out.
  auto detail = tableDetail(TableRef{schema, object.name});
  std::vector<std::string> lines;
  std::string keyColumns;
  for (const auto& column : detail.columns) {
    std::string line = "    " + dialect_.quoteIdentifier(column.name) + " " + column.declaredType;
    if (!column.isNullable) line += " NOT NULL";
    // The stored default is already an SQL expression, for example ((0)), and must not be quoted
    // again.
    if (column.defaultValue) line += " DEFAULT " + *column.defaultValue;
    lines.push_back(std::move(line));
    if (column.isPrimaryKey) keyColumns += (keyColumns.empty() ? "" : ", ") + dialect_.quoteIdentifier(column.name);
  }
  // Written as a clause of its own, because a key over several columns cannot be stated on one
  // column.
  if (!keyColumns.empty()) lines.push_back("    PRIMARY KEY (" + keyColumns + ")");
  std::string body;
  // The separator goes before each line but the first, so no comma is left before the closing
  // parenthesis.
  for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? ",\n" : "") + lines[i];
  return "CREATE TABLE " + dialect_.quoteIdentifier(schema) + "." + dialect_.quoteIdentifier(object.name) + " (\n" +
         body + "\n)";
}

}  // namespace orvel
