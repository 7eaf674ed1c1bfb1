#pragma once
// The records in which introspectors report a database's structure and in which the
// rest of the system names tables. Texts compare by Unicode canonical equivalence.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelPlatform/RawEnum.h"

namespace orvel {

struct DatabaseInfo {
  std::string name;
  bool operator==(const DatabaseInfo& other) const;
};

enum class SchemaObjectKind { table, view, function, procedure, trigger, index };

template <>
struct RawEnumCases<SchemaObjectKind> {
  static constexpr std::array<std::pair<SchemaObjectKind, std::string_view>, 6> table{{
      {SchemaObjectKind::table, "table"},
      {SchemaObjectKind::view, "view"},
      {SchemaObjectKind::function, "function"},
      {SchemaObjectKind::procedure, "procedure"},
      {SchemaObjectKind::trigger, "trigger"},
      {SchemaObjectKind::index, "index"},
  }};
};

// Tables and views: the kinds that can be selected from.
constexpr bool isRelational(SchemaObjectKind kind) {
  return kind == SchemaObjectKind::table || kind == SchemaObjectKind::view;
}

// `database` is the object's container: the database, or the schema on engines that
// divide databases into schemas. Absent means the object is addressed by name alone.
struct SchemaObject {
  SchemaObjectKind kind = SchemaObjectKind::table;
  std::string name;
  std::optional<std::string> database;
  // PostgreSQL routines: the identity argument list as the catalogue gives it, without
  // its parentheses; `name` is then the routine's name followed by it in parentheses.
  // What tells an overload apart when it is dropped: never read back out of `name`.
  std::optional<std::string> arguments = std::nullopt;

  // "container.kind.name" (empty container when absent): a stable identity, not parsed back.
  std::string id() const;
  // "container.name", or the name alone; unquoted, for display.
  std::string qualifiedName() const;
  bool operator==(const SchemaObject& other) const;
};

struct TableRef {
  std::optional<std::string> database;
  std::string name;
  bool operator==(const TableRef& other) const;
};

struct ColumnInfo {
  std::string name;
  std::string declaredType;
  bool isNullable = true;
  std::optional<std::string> defaultValue;
  bool isPrimaryKey = false;
  bool operator==(const ColumnInfo& other) const;
};

struct IndexInfo {
  std::string name;
  bool isUnique = false;
  std::vector<std::string> columns;  // in index order
  bool operator==(const IndexInfo& other) const;
};

// One column pair of a foreign key; a key over several columns is several entries.
struct ForeignKeyInfo {
  std::string column;
  std::string referencedTable;
  std::string referencedColumn;
  // The referenced table's schema or database, when the engine names one.
  std::optional<std::string> referencedDatabase;
  // The constraint's own name, by which it is dropped; none where the engine keeps none.
  std::optional<std::string> constraintName;
  // The referential actions in the engine's words ("CASCADE", "SET NULL", ...); none
  // when the engine does not report them. Not part of the equality, which compares
  // where a key points.
  std::optional<std::string> onDelete;
  std::optional<std::string> onUpdate;
  // The pair's place in its key, counted from 1, where the engine reports it: an entry
  // after the first continues the key of the entry before it. Not part of the equality.
  std::optional<int> keyPosition;
  bool operator==(const ForeignKeyInfo& other) const;
};

struct TableDetail {
  TableRef ref;
  std::vector<ColumnInfo> columns;
  std::vector<IndexInfo> indexes;
  std::vector<ForeignKeyInfo> foreignKeys;
  // The engine's own text of the table, where it keeps one (SQLite), and of its indexes
  // and triggers, which go when the table goes: what rebuilding the table needs.
  std::optional<std::string> definition;
  std::vector<std::string> dependentDefinitions;
};

struct TableStats {
  std::optional<std::int64_t> estimatedRowCount;
  std::optional<std::int64_t> sizeBytes;
  std::optional<std::string> engine;
  std::optional<std::string> comment;
};

std::size_t hashValue(const DatabaseInfo& v);
std::size_t hashValue(const SchemaObject& v);
std::size_t hashValue(const TableRef& v);
std::size_t hashValue(const ColumnInfo& v);
std::size_t hashValue(const IndexInfo& v);
std::size_t hashValue(const ForeignKeyInfo& v);

}  // namespace orvel

#define ORVEL_SCHEMA_HASH(Type)                                                            \
  template <>                                                                              \
  struct std::hash<orvel::Type> {                                                          \
    std::size_t operator()(const orvel::Type& v) const noexcept { return orvel::hashValue(v); } \
  };
ORVEL_SCHEMA_HASH(DatabaseInfo)
ORVEL_SCHEMA_HASH(SchemaObject)
ORVEL_SCHEMA_HASH(TableRef)
ORVEL_SCHEMA_HASH(ColumnInfo)
ORVEL_SCHEMA_HASH(IndexInfo)
ORVEL_SCHEMA_HASH(ForeignKeyInfo)
#undef ORVEL_SCHEMA_HASH
