// The designer's working design: foreign keys added, edited and removed by id, the
// columns a key may name, and the CREATE TABLE text a drawn key becomes per dialect.
#include <gtest/gtest.h>

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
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

}  // namespace
}  // namespace orvel::testing
