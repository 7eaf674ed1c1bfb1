// The designer's working design: foreign keys added, edited and removed by id, the
// columns a key may name, and the CREATE TABLE text a drawn key becomes per dialect.
#include <gtest/gtest.h>

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelUI/Models/Table/TableDesignerState.h"

namespace orvel::testing {
namespace {

TEST(TableDesignerState, ForeignKeysAreAddedAndRemovedById) {
  TableDesignerState state;
  auto& blank = state.addColumn();
  blank.name = " \t";
  state.addColumn().name = "te\"am`id";
  EXPECT_EQ(state.columnNames(), (std::vector<std::string>{"id", "te\"am`id"}));

  const Uuid first = state.addForeignKey().id;
  const Uuid second = state.addForeignKey().id;
  ASSERT_EQ(state.design.foreignKeys.size(), 2u);
  const auto& fresh = state.design.foreignKeys[0];
  EXPECT_TRUE(fresh.column.empty() && fresh.referencedTable.empty() && fresh.referencedColumn.empty());
  EXPECT_EQ(fresh.onDelete, ForeignKeyAction::noAction);
  EXPECT_EQ(fresh.onUpdate, ForeignKeyAction::noAction);
  EXPECT_FALSE(fresh.constraintName);

  state.removeForeignKey(first);
  ASSERT_EQ(state.design.foreignKeys.size(), 1u);
  EXPECT_EQ(state.foreignKey(first), nullptr);
  ASSERT_NE(state.foreignKey(second), nullptr);
  state.removeForeignKey(Uuid::random());  // no such key: nothing changes
  EXPECT_EQ(state.design.foreignKeys.size(), 1u);
}

TEST(TableDesignerState, ADrawnKeyBecomesTheTablesConstraintPerDialect) {
  TableDesignerState state;
  state.design.name = "or\"d`ers";
  state.addColumn().name = "te\"am`id";
  auto& key = state.addForeignKey();
  const Uuid id = key.id;
  // Incomplete keys are left out until all three names are chosen.
  state.foreignKey(id)->column = "te\"am`id";
  state.foreignKey(id)->referencedTable = "te\"a`ms";
  const std::string incomplete = state.design.statements(PostgresDialect())[0];
  EXPECT_EQ(incomplete.find("FOREIGN KEY"), std::string::npos) << incomplete;
  state.foreignKey(id)->referencedColumn = "i\"d";
  state.foreignKey(id)->onDelete = ForeignKeyAction::setNull;
  state.foreignKey(id)->onUpdate = ForeignKeyAction::restrict;

  struct Case {
    std::shared_ptr<SQLDialect> dialect;
    std::string create;
  };
  const std::vector<Case> cases{
      {std::make_shared<PostgresDialect>(),
       "CREATE TABLE \"or\"\"d`ers\" (\n  \"id\" INTEGER NOT NULL,\n  \"te\"\"am`id\" TEXT,\n  PRIMARY KEY (\"id\"),\n"
       "  FOREIGN KEY (\"te\"\"am`id\") REFERENCES \"te\"\"a`ms\" (\"i\"\"d\") ON DELETE SET NULL ON UPDATE RESTRICT\n)"},
      {std::make_shared<SQLiteDialect>(),
       "CREATE TABLE \"or\"\"d`ers\" (\n  \"id\" INTEGER NOT NULL,\n  \"te\"\"am`id\" TEXT,\n  PRIMARY KEY (\"id\"),\n"
       "  FOREIGN KEY (\"te\"\"am`id\") REFERENCES \"te\"\"a`ms\" (\"i\"\"d\") ON DELETE SET NULL ON UPDATE RESTRICT\n)"},
      {std::make_shared<MySQLDialect>(),
       "CREATE TABLE `or\"d``ers` (\n  `id` INTEGER NOT NULL,\n  `te\"am``id` TEXT,\n  PRIMARY KEY (`id`),\n"
       "  FOREIGN KEY (`te\"am``id`) REFERENCES `te\"a``ms` (`i\"d`) ON DELETE SET NULL ON UPDATE RESTRICT\n)"},
  };
  for (const auto& c : cases) EXPECT_EQ(state.design.statements(*c.dialect), std::vector<std::string>{c.create});
}

// After an Apply that failed part-way the edit is kept over the table as the server then
// holds it: what ran is no longer pending (a rename, an addition, a key the engine reports
// with its own words for the actions, the index it made for that key), what did not run
// still is, and a rename still to run stays a rename.
TEST(TableDesignerState, AnEditKeptOverWhatRanLeavesOnlyWhatDidNotRun) {
  auto column = [](const std::string& name) {
    ColumnDesign c;
    c.name = name;
    c.type = "INTEGER";
    return c;
  };
  auto key = [](const std::string& column, ForeignKeyAction onDelete, std::optional<std::string> name) {
    ForeignKeyDesign k;
    k.column = column;
    k.referencedTable = "people";
    k.referencedColumn = "id";
    k.onDelete = onDelete;
    k.constraintName = std::move(name);
    return k;
  };
  auto index = [](const std::string& name, const std::string& column) {
    IndexDesign i;
    i.name = name;
    i.columns = {column};
    return i;
  };
  const TableDesign before("t", std::nullopt, {column("id"), column("x"), column("gone")}, {index("by_x", "x")});
  // The edit: "x" renamed to "y", a new column "z", "gone" dropped, the index dropped, a key
  // on "y" added. As statements: the rename, the addition, the drop, the index drop, the key.
  auto edit = [&] {
    TableDesign d = before;
    d.columns[1].name = "y";
    d.columns.pop_back();
    d.columns.push_back(column("z"));
    d.indexes.clear();
    d.foreignKeys.push_back(key("y", ForeignKeyAction::noAction, std::nullopt));
    return d;
  };
  struct Case {
    const char* ran;
    TableDesign now;
    std::vector<std::string> pending;
  };
  const std::string rename = "ALTER TABLE `t` RENAME COLUMN `x` TO `y`";
  const std::string add = "ALTER TABLE `t` ADD COLUMN `z` INTEGER";
  const std::string drop = "ALTER TABLE `t` DROP COLUMN `gone`";
  const std::string dropIndex = "ALTER TABLE `t` DROP INDEX `by_x`";
  const std::string addKey = "ALTER TABLE `t` ADD FOREIGN KEY (`y`) REFERENCES `people` (`id`)";
  const std::vector<Case> cases{
      {"nothing", TableDesign("t", std::nullopt, {column("id"), column("x"), column("gone")}, {index("by_x", "x")}),
       {rename, add, drop, dropIndex, addKey}},
      {"the rename", TableDesign("t", std::nullopt, {column("id"), column("y"), column("gone")}, {index("by_x", "y")}),
       {add, drop, dropIndex, addKey}},
      {"the rename and the addition",
       TableDesign("t", std::nullopt, {column("id"), column("y"), column("gone"), column("z")}, {index("by_x", "y")}),
       {drop, dropIndex, addKey}},
      {"all but the key", TableDesign("t", std::nullopt, {column("id"), column("y"), column("z")}), {addKey}},
      {"everything, the key reported with RESTRICT and an index of its own",
       TableDesign("t", std::nullopt, {column("id"), column("y"), column("z")}, {index("fk_y", "y")},
                   {key("y", ForeignKeyAction::restrict, "fk_y")}),
       {}},
  };
  const MySQLDialect dialect;
  for (const auto& c : cases) {
    TableDesignerState state(before);
    state.design = edit();
    state.keepEditOver(c.now);
    ASSERT_TRUE(state.editingExisting) << c.ran;
    EXPECT_EQ(TableAlteration({*state.editingExisting, state.design, DriverID::mysql}).statements(dialect), c.pending)
        << c.ran;
    EXPECT_EQ(state.design.columns.size(), 3u) << c.ran;
    EXPECT_EQ(state.design.columns[1].name, "y") << c.ran;
    EXPECT_NE(state.column(state.design.columns[1].id), nullptr) << c.ran;
  }
}

TEST(TableDesignerState, APartlyAppliedApplySaysHowFarItGot) {
  EXPECT_EQ(TableDesignerState::partlyAppliedText(2, 4, "Duplicate column name 'x'."),
            "Applied 2 of 4 statements; the third failed: Duplicate column name 'x'. What is not applied is kept.");
  EXPECT_EQ(TableDesignerState::partlyAppliedText(1, 2, "no such table "),
            "Applied 1 of 2 statements; the second failed: no such table. What is not applied is kept.");
  EXPECT_EQ(TableDesignerState::partlyAppliedText(12, 14, "refused"),
            "Applied 12 of 14 statements; statement 13 failed: refused. What is not applied is kept.");
  // What an Apply shows for what it caught: only a part-way failure says how far it got.
  EXPECT_EQ(TableDesignerState::applyFailureText(std::make_exception_ptr(PartlyAppliedAlteration("refused", 1, 3))),
            "Applied 1 of 3 statements; the second failed: refused. What is not applied is kept.");
  EXPECT_EQ(TableDesignerState::applyFailureText(std::make_exception_ptr(DriverError::queryFailed("no such table"))),
            "Query failed: no such table");
  EXPECT_EQ(TableDesignerState::applyFailureText(std::make_exception_ptr(std::runtime_error("broken"))), "broken");
}

}  // namespace
}  // namespace orvel::testing
