// Generated SQL for the SQL Server dialect: bracket quoting, N'' literals, ADD without
// COLUMN and DROP INDEX ... ON.
#include <gtest/gtest.h>

#include "OrvelCore/ChangeSet.h"
#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelCore/FilterBuilder.h"
#include "OrvelCore/RowEncoder.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelCore/TableDesign.h"
#include "OrvelCore/UserDesign.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"

using namespace orvel;

TEST(SQLServerGeneratedSQL, DesignExample) {
  // The two flags after each type are nullable and primary key: false, true on id gives NOT NULL
  // and a place in PRIMARY KEY. The default is SQL text written through unchanged, so "''" comes
  // out as DEFAULT ''. A noAction rule adds no clause to the foreign key.
  TableDesign design("users", std::nullopt,
                     {{Uuid::random(), "id", "INTEGER", false, true, std::nullopt},
                      {Uuid::random(), "team_id", "INTEGER", true, false, std::nullopt},
                      {Uuid::random(), "email", "TEXT", false, false, "''"}},
                     {{Uuid::random(), "idx_users_email", {"email"}, true}},
                     {{Uuid::random(), "team_id", "teams", "id", ForeignKeyAction::cascade, ForeignKeyAction::noAction}});
  // The index is a statement of its own and comes second, since the table must exist before it.
  EXPECT_EQ(design.statements(SQLServerDialect()),
            (std::vector<std::string>{"CREATE TABLE [users] (\n  [id] INTEGER NOT NULL,\n  [team_id] INTEGER,\n"
                                      "  [email] TEXT NOT NULL DEFAULT '',\n  PRIMARY KEY ([id]),\n"
                                      "  FOREIGN KEY ([team_id]) REFERENCES [teams] ([id]) ON DELETE CASCADE\n)",
                                      "CREATE UNIQUE INDEX [idx_users_email] ON [users] ([email])"}));
}

TEST(SQLServerGeneratedSQL, AlterationEditsAndLiterals) {
  // The "]" in the name tests the quoting: it is doubled inside the brackets, so t]x becomes
  // [t]]x].
  TableDesign original("t]x", std::nullopt, {{Uuid::random(), "a", "INT", true, false, std::nullopt}},
                       {{Uuid::random(), "idx_a", {"a"}, false}}, {});
  // A copy keeps the id of column a; building the design again would draw another from
  // Uuid::random().
  TableDesign edited = original;
  edited.columns.push_back({Uuid::random(), "x", "INT", true, false, std::nullopt});
  edited.indexes.clear();
  EXPECT_EQ(TableAlteration({original, edited, DriverID::sqlserver}).statements(SQLServerDialect()),
            (std::vector<std::string>{"ALTER TABLE [t]]x] ADD [x] INT", "DROP INDEX [idx_a] ON [t]]x]"}));

  const SQLServerDialect d;
  ChangeSet set({"dbo", "t"}, {"id"});
  // N keeps the ü whatever the database's code page, and the quote is doubled within the literal.
  set.stageUpdate({{"id", OrvelValue::fromInt(1)}}, "name", OrvelValue::text("O'Brien ü"));
  // T-SQL has no boolean literal, so true is written as 1; bytes become an unquoted hex number.
  set.stageInsert({{"b", OrvelValue::bytes("\x01")}, {"flag", OrvelValue::fromBool(true)}});
  EXPECT_EQ(set.statements(d), (std::vector<std::string>{"UPDATE [dbo].[t] SET [name] = N'O''Brien ü' WHERE [id] = 1",
                                                         "INSERT INTO [dbo].[t] ([b], [flag]) VALUES (0x01, 1)"}));
  // The operator adds the outer % signs itself; only wildcards in the user's value get the "!"
  // that ESCAPE declares.
  EXPECT_EQ(FilterBuilder::render({Uuid::random(), "n]", FilterBuilder::Operator::contains, "ü"}, d),
            "[n]]] LIKE N'%ü%' ESCAPE N'!'");
  // SQL Server reads [ in a pattern as the start of a set: it is escaped too.
  EXPECT_EQ(FilterBuilder::render({Uuid::random(), "n", FilterBuilder::Operator::startsWith, "[a]%"}, d),
            "[n] LIKE N'![a]!%%' ESCAPE N'!'");
  EXPECT_EQ(ClipboardFormatter::sqlInserts({std::nullopt, "t"}, {{"a", ""}}, {{OrvelValue::null()}}, d),
            "INSERT INTO [t] ([a]) VALUES\n(NULL);");
  // Rows go in between begin() and end(). Here the INSERT head and its one row both come out of
  // end(), so a caller dropping that result would lose them.
  SQLInsertRowEncoder encoder({std::nullopt, "t"}, std::make_shared<SQLServerDialect>(), 10, std::nullopt);
  encoder.begin({{"a", ""}});
  encoder.encode({OrvelValue::text("x")});
  EXPECT_EQ(encoder.end(), "INSERT INTO [t] ([a]) VALUES\n  (N'x');\n");

  const UserDesign user{"u]", "p'w", "", {{Uuid::random(), "sysadmin", "ignored"}}};
  // The login is created before the role takes it as a member. The text "ignored" reaches neither
  // statement.
  EXPECT_EQ(user.statements(d), (std::vector<std::string>{"CREATE LOGIN [u]]] WITH PASSWORD = N'p''w'",
                                                          "ALTER SERVER ROLE [sysadmin] ADD MEMBER [u]]]"}));
}
