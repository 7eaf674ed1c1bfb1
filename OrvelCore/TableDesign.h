#pragma once
// A table as the user draws it in the table designer — name, columns, indexes, foreign
// keys — and the CREATE TABLE and CREATE INDEX statements it becomes for a dialect.
// Blank entries (the designer's fresh rows) are skipped, not rejected. Types, defaults
// and actions are written as stored; every name goes through the dialect's quoting.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

enum class ForeignKeyAction { noAction, cascade, setNull, restrict, setDefault };

template <>
struct RawEnumCases<ForeignKeyAction> {
  static constexpr std::array<std::pair<ForeignKeyAction, std::string_view>, 5> table{{
      {ForeignKeyAction::noAction, "NO ACTION"},
      {ForeignKeyAction::cascade, "CASCADE"},
      {ForeignKeyAction::setNull, "SET NULL"},
      {ForeignKeyAction::restrict, "RESTRICT"},
      {ForeignKeyAction::setDefault, "SET DEFAULT"},
  }};
};

// The actions a new or changed key may take on `driver`'s engine, in the order above:
// MariaDB's InnoDB takes SET DEFAULT without a word and keeps RESTRICT instead, and SQL
// Server knows no RESTRICT. A key that holds another action keeps it.
std::vector<ForeignKeyAction> offeredForeignKeyActions(DriverID driver);

struct ColumnDesign {
  Uuid id = Uuid::random();
  std::string name;
  std::string type = "TEXT";
  bool isNullable = true;
  bool isPrimaryKey = false;
  std::optional<std::string> defaultValue;  // a SQL expression, written verbatim
  bool operator==(const ColumnDesign&) const = default;
};

struct IndexDesign {
  Uuid id = Uuid::random();
  std::string name;
  std::vector<std::string> columns;
  bool isUnique = false;
  bool operator==(const IndexDesign&) const = default;
};

// One column on each side, or (a key over several columns) its first pair and the pairs
// after it, in the key's order.
struct ForeignKeyDesign {
  Uuid id = Uuid::random();
  std::string column;
  std::string referencedTable;  // a bare table name, never qualified
  std::string referencedColumn;
  ForeignKeyAction onDelete = ForeignKeyAction::noAction;
  ForeignKeyAction onUpdate = ForeignKeyAction::noAction;
  // The constraint's name in the database, by which an alteration drops it; none for a
  // key drawn in the designer (the engine names it) and on engines that keep no names.
  std::optional<std::string> constraintName;
  std::vector<std::string> moreColumns;
  std::vector<std::string> moreReferencedColumns;
  bool operator==(const ForeignKeyDesign&) const = default;
  // Where the key points and what it does; ids and constraint names aside.
  bool sameReference(const ForeignKeyDesign& other) const;
  // All of the key's columns, and all the columns they point at, in order.
  std::vector<std::string> columns() const;
  std::vector<std::string> referencedColumns() const;
  // The first entry goes to `column` (`referencedColumn`), the others after it; an empty
  // list leaves an empty first entry.
  void setColumns(const std::vector<std::string>& names);
  void setReferencedColumns(const std::vector<std::string>& names);
};

struct TableDesign {
  std::string name;
  std::optional<std::string> database;  // none: the connection's current one
  std::vector<ColumnDesign> columns;
  std::vector<IndexDesign> indexes;
  std::vector<ForeignKeyDesign> foreignKeys;
  // The table's own text and its indexes' and triggers', when the engine keeps them
  // (SQLite): what an alteration rebuilding the table starts from. None for a new table.
  std::optional<std::string> definition;
  std::vector<std::string> dependentDefinitions;

  TableDesign() = default;
  TableDesign(std::string name, std::optional<std::string> database, std::vector<ColumnDesign> columns,
              std::vector<IndexDesign> indexes = {}, std::vector<ForeignKeyDesign> foreignKeys = {});
  // A design of an existing table: everything copied in order, new ids; a key's actions
  // as the engine reports them (NO ACTION where it reports none).
  explicit TableDesign(const TableDetail& detail);

  // Column names are compared without regard to case, as most engines compare them...
  std::vector<std::string> validationErrors() const;
  bool isValid() const { return validationErrors().empty(); }
  // ...or as `driver`'s engine compares the names the design writes.
  std::vector<std::string> validationErrors(DriverID driver) const;
  bool isValid(DriverID driver) const { return validationErrors(driver).empty(); }

  // CREATE TABLE, then one CREATE INDEX per usable index; no semicolons. Empty when no
  // column is named. Does not validate.
  std::vector<std::string> statements(const SQLDialect& dialect) const;
  // Runs the statements (in one transaction where the engine has them); returns their count.
  // A failure after the CREATE TABLE where the table stays (MariaDB commits each DDL
  // statement) is thrown as PartlyAppliedAlteration.
  std::int64_t apply(const Session& session) const;

  bool operator==(const TableDesign&) const = default;

  // Shared with the table alteration.
  static bool isValidForeignKey(const ForeignKeyDesign& key);
  static std::string columnDefinition(const ColumnDesign& column, const SQLDialect& dialect);
  static std::string referenceClause(const ForeignKeyDesign& key, const SQLDialect& dialect);
  // The index's named column entries, quoted and joined with ", ".
  static std::string indexColumnList(const IndexDesign& index, const SQLDialect& dialect);
  static std::string createIndexStatement(const IndexDesign& index, const std::string& table,
                                          const SQLDialect& dialect);
  static std::vector<std::string> namedEntries(const std::vector<std::string>& entries);
};

}  // namespace orvel
