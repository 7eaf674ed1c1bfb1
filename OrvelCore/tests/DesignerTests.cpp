// Table design, table alteration and user design: generated SQL per dialect, validation,
// and the statements run on real SQLite files.
#include <gtest/gtest.h>

#include "OrvelCore/SQLiteTableRebuild.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelCore/TableDesign.h"
#include "OrvelCore/UserDesign.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;

namespace {

// Each call draws a new id, so two calls with the same arguments make two different columns.
// TableAlteration pairs columns by id and, failing that, by name; a test that means "the same
// column" under a new name must therefore copy the design and edit it, not call this again.
ColumnDesign column(std::string name, std::string type, bool nullable = true, bool key = false,
                    std::optional<std::string> defaultValue = std::nullopt) {
  return {Uuid::random(), std::move(name), std::move(type), nullable, key, std::move(defaultValue)};
}
IndexDesign index(std::string name, std::vector<std::string> columns, bool unique = false) {
  return {Uuid::random(), std::move(name), std::move(columns), unique};
}
// The key gets no constraint name. That matters when it is dropped: an alteration can only warn
// about a key it has no name for, so tests that need a real drop set constraintName themselves.
ForeignKeyDesign foreignKey(std::string column, std::string table, std::string referenced,
                            ForeignKeyAction onDelete = ForeignKeyAction::noAction,
                            ForeignKeyAction onUpdate = ForeignKeyAction::noAction) {
  return {Uuid::random(), std::move(column), std::move(table), std::move(referenced), onDelete, onUpdate};
}

// Mixes filled rows with the half-filled ones a designer form can hold: a column named by
// whitespace, an index with a blank name, one whose columns are all blank, and a key without a
// parent table. None of these may reach the SQL. In idx_two only the middle column is blank, so
// the index stays with team_id and email.
TableDesign usersDesign(std::optional<std::string> database = std::nullopt) {
  return TableDesign("users", std::move(database),
                     {column("id", "INTEGER", false, true), column("team_id", "INTEGER"),
                      column("email", "TEXT", false, false, "''"), column(" \t", "TEXT")},
                     {index("idx_users_email", {"email"}, true), index("  ", {"id"}), index("idx_none", {"", " "}),
                      index("idx_two", {"team_id", "", "email"})},
                     {foreignKey("team_id", "teams", "id", ForeignKeyAction::cascade),
                      foreignKey("email", "", "x")});
}

}  // namespace

TEST(TableDesign, StatementsPerDialect) {
  // Of four indexes two survive, which with the table makes three statements. The default is SQL
  // text copied as it stands, so the quotes in DEFAULT '' come from the design and are not added
  // by the dialect.
  EXPECT_EQ(usersDesign().statements(PostgresDialect()),
            (std::vector<std::string>{
                "CREATE TABLE \"users\" (\n  \"id\" INTEGER NOT NULL,\n  \"team_id\" INTEGER,\n"
                "  \"email\" TEXT NOT NULL DEFAULT '',\n  PRIMARY KEY (\"id\"),\n"
                "  FOREIGN KEY (\"team_id\") REFERENCES \"teams\" (\"id\") ON DELETE CASCADE\n)",
                "CREATE UNIQUE INDEX \"idx_users_email\" ON \"users\" (\"email\")",
                "CREATE INDEX \"idx_two\" ON \"users\" (\"team_id\", \"email\")"}));
  // The database qualifies the table and the target of each index, but not the index's own name or
  // the referenced table. The backtick inside the database name is doubled by the quoting.
  EXPECT_EQ(usersDesign("shop`s").statements(MySQLDialect()),
            (std::vector<std::string>{
                "CREATE TABLE `shop``s`.`users` (\n  `id` INTEGER NOT NULL,\n  `team_id` INTEGER,\n"
                "  `email` TEXT NOT NULL DEFAULT '',\n  PRIMARY KEY (`id`),\n"
                "  FOREIGN KEY (`team_id`) REFERENCES `teams` (`id`) ON DELETE CASCADE\n)",
                "CREATE UNIQUE INDEX `idx_users_email` ON `shop``s`.`users` (`email`)",
                "CREATE INDEX `idx_two` ON `shop``s`.`users` (`team_id`, `email`)"}));
}

TEST(TableDesign, ColumnDetails) {
  // Covers the odd column values: an empty type leaves two spaces before NOT NULL, a default of
  // spaces counts as none, and " 0" is copied untrimmed, which gives DEFAULT followed by two
  // spaces. Two key columns share one PRIMARY KEY clause and, being nullable in the design, get no
  // NOT NULL. NO ACTION is left unwritten, so only the ON UPDATE part appears.
  TableDesign design("t\"x", std::nullopt,
                     {column("a", "", false), column("b", "INT", true, true, "   "), column("c", "INT", true, true, " 0"),
                      column("d", "INT", true, false, "0")},
                     {}, {foreignKey("d", "p", "q", ForeignKeyAction::noAction, ForeignKeyAction::setNull)});
  EXPECT_EQ(design.statements(SQLiteDialect()),
            (std::vector<std::string>{"CREATE TABLE \"t\"\"x\" (\n  \"a\"  NOT NULL,\n  \"b\" INT,\n"
                                      "  \"c\" INT DEFAULT  0,\n  \"d\" INT DEFAULT 0,\n  PRIMARY KEY (\"b\", \"c\"),\n"
                                      "  FOREIGN KEY (\"d\") REFERENCES \"p\" (\"q\") ON UPDATE SET NULL\n)"}));
  // With no named column there is no table to create, and the index must go with it even though
  // its own column name is filled in.
  TableDesign blank("t", std::nullopt, {column("", "INT"), column(" ", "INT")}, {index("i", {"a"})});
  EXPECT_TRUE(blank.statements(SQLiteDialect()).empty());
}

TEST(TableDesign, Validation) {
  struct Case {
    TableDesign design;
    std::vector<std::string> errors;
  };
  // Without a driver, names are compared ignoring case, beyond ASCII too. Three spellings of one
  // name give a single error, not one for each clash. Blank names are left out of the comparison,
  // and "id " with its trailing space is another name than "id".
  const std::vector<Case> cases = {
      {TableDesign(" ", std::nullopt, {column("", "INT")}),
       {"Table name is required", "At least one column is required"}},
      {TableDesign("t", std::nullopt, {column("ID", "INT"), column("id", "INT"), column("Id", "INT")}),
       {"Duplicate column names"}},
      {TableDesign("t", std::nullopt, {column("ÄRGER", "INT"), column("ärger", "INT")}), {"Duplicate column names"}},
      {TableDesign("t", std::nullopt, {column("id", "INT"), column("id ", "INT"), column("", "INT"), column("", "INT")}),
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.design.validationErrors(), c.errors);
    EXPECT_EQ(c.design.isValid(), c.errors.empty());
  }
  // Names the engine tells apart are two columns there.
  struct EngineCase {
    DriverID driver;
    std::vector<std::string> names;
    bool duplicate;
  };
  // PostgreSQL compares the names exactly, as the designer quotes them. SQLite folds ASCII letters
  // only, so ID and id clash while ÄRGER and ärger do not. For MySQL case is folded beyond ASCII,
  // but accents, trailing spaces and ß against SS keep names apart. Treating too many names as
  // equal would forbid tables the engine accepts.
  const std::vector<EngineCase> engineCases{
      {DriverID::postgres, {"STRASSE", "straße"}, false},
      {DriverID::postgres, {"ID", "id"}, false},
      {DriverID::postgres, {"id", "id"}, true},
      {DriverID::sqlite, {"ID", "id"}, true},
      {DriverID::sqlite, {"ÄRGER", "ärger"}, false},
      {DriverID::sqlite, {"STRASSE", "straße"}, false},
      {DriverID::mysql, {"ÄRGER", "ärger"}, true},
      {DriverID::mysql, {"ǅ", "ǆ"}, true},
      {DriverID::mysql, {"café", "CAFE"}, false},
      {DriverID::mysql, {"straße", "STRASE"}, false},
      {DriverID::mysql, {"STRASSE", "straße"}, false},
      {DriverID::mysql, {"id", "id "}, false},
      {DriverID::sqlserver, {"ID", "id"}, true},
  };
  for (const auto& c : engineCases) {
    std::vector<ColumnDesign> columns;
    for (const auto& name : c.names) columns.push_back(column(name, "INT"));
    const TableDesign design("t", std::nullopt, columns);
    EXPECT_EQ(design.validationErrors(c.driver),
              c.duplicate ? std::vector<std::string>{"Duplicate column names"} : std::vector<std::string>{})
        << rawValue(c.driver) << " " << c.names[0] << " " << c.names[1];
  }
  // Both faults are reported together, the table's name first; the order is part of the
  // comparison.
  EXPECT_EQ(TableDesign(" ", std::nullopt, {column("a", "INT"), column("a", "INT")}).validationErrors(DriverID::postgres),
            (std::vector<std::string>{"Table name is required", "Duplicate column names"}));
  // The raw values are the SQL spellings themselves and match exactly, so lower case gives
  // nothing. Text from an engine has to arrive in upper case to be recognised.
  EXPECT_EQ(fromRawValue<ForeignKeyAction>("SET NULL"), ForeignKeyAction::setNull);
  EXPECT_EQ(fromRawValue<ForeignKeyAction>("set null"), std::nullopt);
  EXPECT_EQ(fromRawValue<ForeignKeyAction>("SET DEFAULT"), ForeignKeyAction::setDefault);
  EXPECT_EQ(allCases<ForeignKeyAction>().size(), 5u);
}

// The designer offers the actions each engine keeps as written: MariaDB turns SET DEFAULT
// into RESTRICT without a word, and SQL Server refuses RESTRICT.
TEST(TableDesign, OfferedForeignKeyActionsPerEngine) {
  using A = ForeignKeyAction;
  // The comparisons below are by vector, so the order in which the actions are offered is checked
  // along with the set.
  const std::vector<A> all{A::noAction, A::cascade, A::setNull, A::restrict, A::setDefault};
  EXPECT_EQ(offeredForeignKeyActions(DriverID::sqlite), all);
  EXPECT_EQ(offeredForeignKeyActions(DriverID::postgres), all);
  EXPECT_EQ(offeredForeignKeyActions(DriverID::mysql), (std::vector<A>{A::noAction, A::cascade, A::setNull, A::restrict}));
  EXPECT_EQ(offeredForeignKeyActions(DriverID::sqlserver),
            (std::vector<A>{A::noAction, A::cascade, A::setNull, A::setDefault}));
  // An action other than NO ACTION is written for both events, ON DELETE first.
  const TableDesign design("c", std::nullopt, {column("p", "INT")}, {},
                           {foreignKey("p", "parent", "id", A::setDefault, A::setDefault)});
  EXPECT_EQ(design.statements(PostgresDialect())[0],
            "CREATE TABLE \"c\" (\n  \"p\" INT,\n"
            "  FOREIGN KEY (\"p\") REFERENCES \"parent\" (\"id\") ON DELETE SET DEFAULT ON UPDATE SET DEFAULT\n)");
}

TEST(TableDesign, FromDetail) {
  TableDetail detail{{"main", "orders"},
                     {{"id", "INTEGER", false, std::nullopt, true}, {"total", "REAL", true, "0", false}},
                     {{"idx_total", false, {"total"}}},
                     {{"id", "other", "oid"}}};
  // Ids take part in equality, so two designs read from the same detail differ. Whoever wants to
  // know whether a design was edited has to compare it with a copy of the same object, not with a
  // second reading.
  const TableDesign a(detail), b(detail);
  EXPECT_NE(a, b);  // new ids each time
  EXPECT_EQ(a.database, std::optional<std::string>("main"));
  ASSERT_EQ(a.columns.size(), 2u);
  EXPECT_EQ(a.columns[1].defaultValue, std::optional<std::string>("0"));
  // A key reported without an action reads as NO ACTION, and the statement below then carries no
  // ON DELETE at all.
  EXPECT_EQ(a.foreignKeys[0].onDelete, ForeignKeyAction::noAction);
  EXPECT_EQ(a.statements(SQLiteDialect())[0],
            "CREATE TABLE \"main\".\"orders\" (\n  \"id\" INTEGER NOT NULL,\n  \"total\" REAL DEFAULT 0,\n"
            "  PRIMARY KEY (\"id\"),\n  FOREIGN KEY (\"id\") REFERENCES \"other\" (\"oid\")\n)");

  // The actions and the constraint name the engine reports are kept, SET DEFAULT too; an
  // action the designer lacks reads as NO ACTION.
  detail.foreignKeys = {{"id", "other", "oid", std::nullopt, "fk_orders", "CASCADE", "SET NULL"},
                        {"total", "other", "t", std::nullopt, std::nullopt, "SET DEFAULT", "RESTRICT"},
                        {"id", "third", "t", std::nullopt, std::nullopt, "SET WHATEVER", std::nullopt}};
  const TableDesign reported(detail);
  EXPECT_EQ(reported.foreignKeys[0].constraintName, std::optional<std::string>("fk_orders"));
  EXPECT_EQ(reported.foreignKeys[0].onDelete, ForeignKeyAction::cascade);
  EXPECT_EQ(reported.foreignKeys[0].onUpdate, ForeignKeyAction::setNull);
  EXPECT_EQ(reported.foreignKeys[1].onDelete, ForeignKeyAction::setDefault);
  EXPECT_EQ(reported.foreignKeys[1].onUpdate, ForeignKeyAction::restrict);
  ASSERT_EQ(reported.foreignKeys.size(), 3u);
  EXPECT_EQ(reported.foreignKeys[2].onDelete, ForeignKeyAction::noAction);
}

// One edit is run through several engines. The columns of the edited design are built anew with
// fresh ids, so here they are paired with the original ones by name. What an engine can't do
// appears in warnings() and has no statement.
TEST(TableAlteration, StatementsAndWarningsPerEngine) {
  TableDesign original("t", "s", {column("a", "INT"), column("Email", "TEXT"), column("id", "INTEGER", false, true)},
                       {index("idx_a", {"a"}), index("idx_keep", {"a"})}, {foreignKey("a", "p", "id")});
  TableDesign edited = original;
  // The new table name produces no statement; everything below still addresses "t".
  edited.name = "renamed";
  // Against the original, "a" is gone, Email is unchanged, id has another type, b is new, and the
  // blank column counts for nothing. The changed type gives a warning, the other differences an
  // ADD and a DROP.
  edited.columns = {column("Email", "TEXT"), column("id", "BIGINT", false, true), column("b", "INT", false, true, "1"),
                    column("", "INT")};
  // idx_a is missing and so dropped; idx_keep has the same name but another column and uniqueness,
  // so it is dropped and created; idx_b is new and loses its blank column; idx_blank has no column
  // left and is ignored.
  edited.indexes = {index("idx_keep", {"b"}, true), index("idx_b", {"b", " "}), index("idx_blank", {""})};
  edited.foreignKeys = {foreignKey("b", "q", "id", ForeignKeyAction::restrict), foreignKey("c", "", "")};

  const TableAlteration sqlite{original, edited, DriverID::sqlite};
  EXPECT_EQ(sqlite.warnings(),
            (std::vector<std::string>{"Column \"id\": type/constraint changes aren't supported yet \u2014 only add/drop",
                                      "Dropping foreign keys isn't supported yet",
                                      "SQLite can't add a foreign key to an existing table"}));
  // The order is part of the contract: the added column comes first because the indexes created at
  // the end refer to it. Creating idx_keep before its DROP would clash with the old index of that
  // name.
  EXPECT_EQ(sqlite.statements(SQLiteDialect()),
            (std::vector<std::string>{"ALTER TABLE \"s\".\"t\" ADD COLUMN \"b\" INT NOT NULL DEFAULT 1",
                                      "ALTER TABLE \"s\".\"t\" DROP COLUMN \"a\"", "DROP INDEX \"s\".\"idx_a\"",
                                      "DROP INDEX \"s\".\"idx_keep\"",
                                      "CREATE UNIQUE INDEX \"idx_keep\" ON \"s\".\"t\" (\"b\")",
                                      "CREATE INDEX \"idx_b\" ON \"s\".\"t\" (\"b\")"}));

  // Two warnings remain, for the type of id and for dropping a key that has no constraint name.
  // The seven statements are the six SQLite gets and the new foreign key, which comes last since
  // its column must exist by then.
  const TableAlteration postgres{original, edited, DriverID::postgres};
  EXPECT_EQ(postgres.warnings().size(), 2u);
  EXPECT_EQ(postgres.statements(PostgresDialect()).back(),
            "ALTER TABLE \"s\".\"t\" ADD FOREIGN KEY (\"b\") REFERENCES \"q\" (\"id\") ON DELETE RESTRICT");
  EXPECT_EQ(postgres.statements(PostgresDialect()).size(), 7u);

  const TableAlteration mysql{original, edited, DriverID::mysql};
  // The statements for the added and the dropped column come before it, hence position 2. MySQL
  // drops an index through its table, while PostgreSQL and SQLite name the index alone.
  EXPECT_EQ(mysql.statements(MySQLDialect())[2], "ALTER TABLE `s`.`t` DROP INDEX `idx_a`");

  // Only the original loses its database and the edited design still says "s". The statement below
  // comes out unqualified, so the table is addressed as the original names it.
  original.database.reset();
  const TableAlteration unqualified{original, edited, DriverID::postgres};
  EXPECT_EQ(unqualified.statements(PostgresDialect())[2], "DROP INDEX \"idx_a\"");
}

TEST(TableAlteration, ARenamedColumnIsRenamedInPlace) {
  TableDesign original("t", "s", {column("a", "INT"), column("b", "TEXT")});
  TableDesign edited = original;
  edited.columns[0].name = "a2";  // the same column (same id) under a new name
  struct Case {
    DriverID driver;
    std::shared_ptr<SQLDialect> dialect;
    std::string expected;
  };
  // SQL Server renames through a procedure. The old name is a quoted path inside a string, while
  // the new one is passed bare: sp_rename takes it literally, and brackets would become part of
  // the name.
  const std::vector<Case> cases{
      {DriverID::sqlite, std::make_shared<SQLiteDialect>(), R"(ALTER TABLE "s"."t" RENAME COLUMN "a" TO "a2")"},
      {DriverID::postgres, std::make_shared<PostgresDialect>(), R"(ALTER TABLE "s"."t" RENAME COLUMN "a" TO "a2")"},
      {DriverID::mysql, std::make_shared<MySQLDialect>(), "ALTER TABLE `s`.`t` RENAME COLUMN `a` TO `a2`"},
      {DriverID::sqlserver, std::make_shared<SQLServerDialect>(), "EXEC sp_rename N'[s].[t].[a]', N'a2', 'COLUMN'"},
  };
  for (const auto& c : cases) {
    TableAlteration alteration{original, edited, c.driver};
    EXPECT_EQ(alteration.statements(*c.dialect), std::vector<std::string>{c.expected}) << rawValue(c.driver);
    EXPECT_TRUE(alteration.warnings().empty());
  }
  // A column of the same name but another id is still a drop and an add.
  TableDesign replaced = original;
  // The design now reads just like the renamed one and differs only in the id. That alone turns
  // one RENAME into two statements, an ADD of a2 and a DROP of a, which would lose the column's
  // data.
  replaced.columns[0] = column("a2", "INT");
  EXPECT_EQ(TableAlteration({original, replaced, DriverID::sqlite}).statements(SQLiteDialect()).size(), 2u);
}

TEST(TableAlteration, EditsWithoutStatements) {
  TableDesign original("t", std::nullopt, {column("Email", "TEXT", true, false, std::nullopt)}, {index("i", {"Email"})},
                       {foreignKey("Email", "p", "id")});
  TableDesign same = original;
  // An empty default and no default are the same thing, so this is no edit and must not cause a
  // warning.
  same.columns[0].defaultValue = "";
  same.foreignKeys[0].id = Uuid::random();  // a key is the same key by what it says
  const TableAlteration alteration{original, same, DriverID::sqlite};
  EXPECT_TRUE(alteration.warnings().empty());
  EXPECT_TRUE(alteration.statements(SQLiteDialect()).empty());

  // Taken before the original gets its default on the next line; the two then differ by a default
  // that was removed. Such a change has no statement and gives one warning.
  TableDesign noDefault = original;
  original.columns[0].defaultValue = "x";
  EXPECT_EQ(TableAlteration({original, noDefault, DriverID::postgres}).warnings().size(), 1u);
}

// An index kept under its name but given other columns or another uniqueness is made
// again; on MariaDB in one statement, so a key that needs the index never finds it gone.
// A column renamed in the same edit is still the index's column.
TEST(TableAlteration, AnIndexGivenOtherColumnsOrUniquenessIsMadeAgain) {
  TableDesign original("t", "s", {column("a", "INT"), column("b", "INT")}, {index("i", {"a"})});
  // Three separate edits of one index: a second column, uniqueness, and a rename of the column it
  // covers. Each starts from its own copy, so the ids still match those of the original.
  TableDesign wider = original, unique = original, renamed = original;
  wider.indexes[0].columns = {"a", "b"};
  unique.indexes[0].isUnique = true;
  renamed.columns[0].name = "a2";
  renamed.indexes[0].columns = {"a2"};
  struct Case {
    DriverID driver;
    std::shared_ptr<SQLDialect> dialect;
    std::vector<std::string> wider, unique;
  };
  // MySQL gets a single ALTER that drops and adds, the others a DROP followed by a CREATE. SQL
  // Server names the table in its DROP INDEX, where SQLite and PostgreSQL qualify the index with
  // the schema.
  const std::vector<Case> cases{
      {DriverID::sqlite, std::make_shared<SQLiteDialect>(),
       {R"(DROP INDEX "s"."i")", R"(CREATE INDEX "i" ON "s"."t" ("a", "b"))"},
       {R"(DROP INDEX "s"."i")", R"(CREATE UNIQUE INDEX "i" ON "s"."t" ("a"))"}},
      {DriverID::postgres, std::make_shared<PostgresDialect>(),
       {R"(DROP INDEX "s"."i")", R"(CREATE INDEX "i" ON "s"."t" ("a", "b"))"},
       {R"(DROP INDEX "s"."i")", R"(CREATE UNIQUE INDEX "i" ON "s"."t" ("a"))"}},
      {DriverID::mysql, std::make_shared<MySQLDialect>(),
       {"ALTER TABLE `s`.`t` DROP INDEX `i`, ADD INDEX `i` (`a`, `b`)"},
       {"ALTER TABLE `s`.`t` DROP INDEX `i`, ADD UNIQUE INDEX `i` (`a`)"}},
      {DriverID::sqlserver, std::make_shared<SQLServerDialect>(),
       {"DROP INDEX [i] ON [s].[t]", "CREATE INDEX [i] ON [s].[t] ([a], [b])"},
       {"DROP INDEX [i] ON [s].[t]", "CREATE UNIQUE INDEX [i] ON [s].[t] ([a])"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TableAlteration({original, wider, c.driver}).statements(*c.dialect), c.wider) << rawValue(c.driver);
    EXPECT_EQ(TableAlteration({original, unique, c.driver}).statements(*c.dialect), c.unique) << rawValue(c.driver);
    // One statement, the column's RENAME. A second or third would mean the index was made again
    // because its column list was compared by name without regard to the rename.
    EXPECT_EQ(TableAlteration({original, renamed, c.driver}).statements(*c.dialect).size(), 1u) << rawValue(c.driver);
  }
}

TEST(TableAlteration, ForeignKeysAreDroppedByNameAndAddedPerEngine) {
  ForeignKeyDesign named = foreignKey("team_id", "teams", "id", ForeignKeyAction::cascade);
  // Holds the closing quote of each dialect, and each doubles only its own: PostgreSQL writes
  // "fk_te""a`m]", MySQL `fk_te"a``m]` and SQL Server [fk_te"a`m]]].
  named.constraintName = "fk_te\"a`m]";
  const TableDesign original("t", std::nullopt, {column("team_id", "INT"), column("owner", "INT")}, {},
                             {named, foreignKey("owner", "users", "id")});
  // Gives the original with another list of keys. Columns keep their ids, so any statement that
  // comes out is due to the keys alone.
  auto with = [&](std::vector<ForeignKeyDesign> keys) {
    TableDesign edited = original;
    edited.foreignKeys = std::move(keys);
    return edited;
  };
  ForeignKeyDesign restricted = named;  // the same key with another action
  restricted.onDelete = ForeignKeyAction::restrict;
  // Puts the quote characters into the column, the parent table and the parent's column, so each
  // of the three has to go through the dialect's quoting to give the expected text.
  const ForeignKeyDesign hostile = foreignKey("ow\"n`er]", "us\"e`rs]", "i\"d", ForeignKeyAction::setNull,
                                              ForeignKeyAction::cascade);
  // The column stands in double quotes here whatever the engine, because this is a message for the
  // user and not SQL.
  const std::string noName = "Foreign key on \"owner\" has no constraint name to drop it by";
  struct Case {
    const char* what;
    DriverID driver;
    std::shared_ptr<SQLDialect> dialect;
    TableDesign edited;
    std::vector<std::string> statements;
    std::vector<std::string> warnings;
  };
  const auto pg = std::make_shared<PostgresDialect>();
  const auto my = std::make_shared<MySQLDialect>();
  const auto ms = std::make_shared<SQLServerDialect>();
  const auto lite = std::make_shared<SQLiteDialect>();
  const ForeignKeyDesign keptOwner = original.foreignKeys[1];
  // The unchanged case lists the keys in reverse, so order alone is no edit. SQLite can only warn
  // here, since this design is built by hand and carries no CREATE text to rebuild the table from.
  // SQL Server gets a changed key as two statements, and the drop must come first because both use
  // the same name.
  const std::vector<Case> cases{
      {"unchanged", DriverID::postgres, pg, with({keptOwner, named}), {}, {}},
      {"drop", DriverID::postgres, pg, with({keptOwner}), {R"(ALTER TABLE "t" DROP CONSTRAINT "fk_te""a`m]")"}, {}},
      {"drop", DriverID::mysql, my, with({keptOwner}), {"ALTER TABLE `t` DROP FOREIGN KEY `fk_te\"a``m]`"}, {}},
      {"drop", DriverID::sqlserver, ms, with({keptOwner}), {"ALTER TABLE [t] DROP CONSTRAINT [fk_te\"a`m]]]"}, {}},
      {"drop", DriverID::sqlite, lite, with({keptOwner}), {}, {"Dropping foreign keys isn't supported yet"}},
      {"unnamed drop", DriverID::postgres, pg, with({named}), {}, {noName}},
      // A changed key keeps its name, dropped and added in one statement.
      {"action", DriverID::postgres, pg, with({keptOwner, restricted}),
       {R"(ALTER TABLE "t" DROP CONSTRAINT "fk_te""a`m]", ADD CONSTRAINT "fk_te""a`m]" FOREIGN KEY ("team_id") REFERENCES "teams" ("id") ON DELETE RESTRICT)"},
       {}},
      // MariaDB refuses a name dropped in the same ALTER: the key passes through another.
      {"action", DriverID::mysql, my, with({keptOwner, restricted}),
       {"ALTER TABLE `t` DROP FOREIGN KEY `fk_te\"a``m]`, ADD CONSTRAINT `fk_te\"a``m]_new` FOREIGN KEY (`team_id`) "
        "REFERENCES `teams` (`id`) ON DELETE RESTRICT",
        "ALTER TABLE `t` DROP FOREIGN KEY `fk_te\"a``m]_new`, ADD CONSTRAINT `fk_te\"a``m]` FOREIGN KEY (`team_id`) "
        "REFERENCES `teams` (`id`) ON DELETE RESTRICT"},
       {}},
      {"action", DriverID::sqlserver, ms, with({keptOwner, restricted}),
       {"ALTER TABLE [t] DROP CONSTRAINT [fk_te\"a`m]]]",
        "ALTER TABLE [t] ADD CONSTRAINT [fk_te\"a`m]]] FOREIGN KEY ([team_id]) REFERENCES [teams] ([id]) ON DELETE RESTRICT"},
       {}},
      {"add", DriverID::postgres, pg, with({keptOwner, named, hostile}),
       {R"(ALTER TABLE "t" ADD FOREIGN KEY ("ow""n`er]") REFERENCES "us""e`rs]" ("i""d") ON DELETE SET NULL ON UPDATE CASCADE)"},
       {}},
      {"add", DriverID::mysql, my, with({keptOwner, named, hostile}),
       {"ALTER TABLE `t` ADD FOREIGN KEY (`ow\"n``er]`) REFERENCES `us\"e``rs]` (`i\"d`) ON DELETE SET NULL ON UPDATE CASCADE"},
       {}},
      {"add", DriverID::sqlite, lite, with({keptOwner, named, hostile}), {},
       {"SQLite can't add a foreign key to an existing table"}},
  };
  // Statements and warnings are checked together, so a change that can't be made has to be
  // reported and can't vanish silently.
  for (const auto& c : cases) {
    const TableAlteration alteration{original, c.edited, c.driver};
    EXPECT_EQ(alteration.statements(*c.dialect), c.statements) << c.what << " " << rawValue(c.driver);
    EXPECT_EQ(alteration.warnings(), c.warnings) << c.what << " " << rawValue(c.driver);
  }
  // MariaDB: a key moved to another column takes its own index, named as the key, with the
  // old key (the second ALTER would otherwise make a second index of that name); an index
  // the user removed from the list is not dropped a second time.
  TableDesign indexed = original;
  // MySQL makes an index for a foreign key and names it after the constraint; this stands for that
  // index as the catalogue would report it.
  indexed.indexes = {{Uuid::random(), *named.constraintName, {"team_id"}, false}};
  ForeignKeyDesign moved = named;
  moved.column = "owner";
  TableDesign movedKey = indexed;
  movedKey.foreignKeys = {keptOwner, moved};
  // The key passes through the name with _new appended. The first ALTER removes the old key and
  // its index and adds the key under the passing name; the second drops that one and adds it under
  // the real name. The index goes in the first, so its name is free when the second needs it.
  const std::vector<std::string> movedStatements{
      "ALTER TABLE `t` DROP FOREIGN KEY `fk_te\"a``m]`, DROP INDEX `fk_te\"a``m]`, ADD CONSTRAINT `fk_te\"a``m]_new` "
      "FOREIGN KEY (`owner`) REFERENCES `teams` (`id`) ON DELETE CASCADE",
      "ALTER TABLE `t` DROP FOREIGN KEY `fk_te\"a``m]_new`, ADD CONSTRAINT `fk_te\"a``m]` FOREIGN KEY (`owner`) "
      "REFERENCES `teams` (`id`) ON DELETE CASCADE"};
  EXPECT_EQ(TableAlteration({indexed, movedKey, DriverID::mysql}).statements(MySQLDialect()), movedStatements);
  // The user's list no longer holds the index, which by itself would call for a DROP INDEX. The
  // first ALTER already has one, so the expected statements stay the same; a further drop would
  // fail on an index that is gone.
  movedKey.indexes.clear();
  EXPECT_EQ(TableAlteration({indexed, movedKey, DriverID::mysql}).statements(MySQLDialect()), movedStatements);
  // The same key with another action keeps its index, which MariaDB hands on itself.
  movedKey.foreignKeys = {keptOwner, restricted};
  movedKey.indexes = indexed.indexes;
  EXPECT_EQ(TableAlteration({indexed, movedKey, DriverID::mysql}).statements(MySQLDialect()).at(0).find("DROP INDEX"),
            std::string::npos);

  // A key is dropped before the column it names.
  TableDesign noTeam = with({keptOwner});
  // Removes team_id, the column the dropped key stands on; owner and its key stay.
  noTeam.columns.erase(noTeam.columns.begin());
  // MySQL refuses to drop a column that a foreign key still uses, so the statements would fail the
  // other way round.
  EXPECT_EQ(TableAlteration({original, noTeam, DriverID::mysql}).statements(MySQLDialect()),
            (std::vector<std::string>{"ALTER TABLE `t` DROP FOREIGN KEY `fk_te\"a``m]`",
                                      "ALTER TABLE `t` DROP COLUMN `team_id`"}));
}

// The catalogue's entries of a key over several columns, one per pair, make one key,
// which goes with one statement.
TEST(TableAlteration, AKeyOverSeveralColumnsIsOneKeyDroppedOnce) {
  TableDetail detail;
  detail.ref = TableRef{std::nullopt, "t"};
  detail.columns = {{"a", "INT", true, std::nullopt, false}, {"b", "INT", true, std::nullopt, false}};
  // Makes one catalogue entry, that is one column pair of a key to "p". The position counts from 1
  // inside its key and may be missing.
  auto entry = [](std::string column, std::string referenced, std::optional<std::string> name,
                  std::optional<int> position) {
    ForeignKeyInfo info{std::move(column), "p", std::move(referenced), std::nullopt, std::move(name)};
    info.onDelete = "CASCADE";
    info.keyPosition = position;
    return info;
  };
  // Three entries for two keys: positions 1 and 2 under fk_ab belong together, and position 1
  // under fk_b starts another. Column b is in both keys, so grouping by column would be wrong.
  detail.foreignKeys = {entry("a", "x", "fk_ab", 1), entry("b", "y", "fk_ab", 2), entry("b", "x", "fk_b", 1)};
  const TableDesign original(detail);
  ASSERT_EQ(original.foreignKeys.size(), 2u);
  EXPECT_EQ(original.foreignKeys[0].columns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(original.foreignKeys[0].referencedColumns(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(original.foreignKeys[0].onDelete, ForeignKeyAction::cascade);
  EXPECT_EQ(original.foreignKeys[1].columns(), (std::vector<std::string>{"b"}));
  // Each key is written as one clause with its pairs in order, a with x and b with y. Two separate
  // clauses would mean something else, as each column would then have to match on its own. The
  // constraint names are not written when a table is created.
  EXPECT_EQ(original.statements(PostgresDialect())[0],
            "CREATE TABLE \"t\" (\n  \"a\" INT,\n  \"b\" INT,\n"
            "  FOREIGN KEY (\"a\", \"b\") REFERENCES \"p\" (\"x\", \"y\") ON DELETE CASCADE,\n"
            "  FOREIGN KEY (\"b\") REFERENCES \"p\" (\"x\") ON DELETE CASCADE\n)");
  // Without positions (SQL Server), entries sharing a constraint's name are one key.
  for (auto& info : detail.foreignKeys) info.keyPosition.reset();
  EXPECT_EQ(TableDesign(detail).foreignKeys.size(), 2u);

  TableDesign edited = original;
  // Removes the key over two columns. Its two entries must lead to one DROP CONSTRAINT, since a
  // second would name a constraint that no longer exists.
  edited.foreignKeys.erase(edited.foreignKeys.begin());
  EXPECT_EQ(TableAlteration({original, edited, DriverID::postgres}).statements(PostgresDialect()),
            (std::vector<std::string>{R"(ALTER TABLE "t" DROP CONSTRAINT "fk_ab")"}));
  // Entries that still name one constraint twice drop it once.
  TableDesign twice = original;
  // Now two different keys in the design carry the same constraint name. The edited table below
  // has the same columns and no keys, so both are to be dropped.
  twice.foreignKeys[1].constraintName = "fk_ab";
  EXPECT_EQ(TableAlteration({twice, TableDesign("t", std::nullopt, twice.columns), DriverID::mysql})
                .statements(MySQLDialect()),
            (std::vector<std::string>{"ALTER TABLE `t` DROP FOREIGN KEY `fk_ab`"}));
}

TEST(SQLiteTableRebuild, TheTableTextLosesAndGainsKeysAndKeepsTheRest) {
  // A case gives the stored CREATE text, the keys to remove and the key clauses to add. The
  // expected body is the text from the opening bracket on, table options such as WITHOUT ROWID
  // included. An empty body means the rewrite was refused, which must happen whenever a key can't
  // be found or the text can't be read to its end.
  struct Case {
    const char* what;
    std::string create;
    std::vector<ForeignKeyDesign> drop;
    std::vector<std::string> add;
    std::optional<std::string> body;
  };
  // Goes into the text as given, on a line of its own after the last column. In the case with a
  // comment it has to land before the "--", because after it the clause would be part of the
  // comment.
  const std::string added = R"(FOREIGN KEY ("a") REFERENCES "p" ("id"))";
  // foreignKey() takes one pair only, so the lists are set afterwards. A key over several columns
  // matches only as a whole.
  ForeignKeyDesign pairKey = foreignKey("a", "p", "x");
  pairKey.setColumns({"a", "b"});
  pairKey.setReferencedColumns({"x", "y"});
  // Blank parent columns stand for a key that names just the table and so points at the parent's
  // primary key. It must match the clause without a column list and leave the one that spells out
  // (x, y).
  ForeignKeyDesign implicitPairKey = pairKey;
  implicitPairKey.setReferencedColumns({"", ""});
  // Names match without regard to case and after unquoting, so TEAM finds team and te"ams finds
  // "Te""ams". A column's clause goes with its constraint name, actions and deferral, but what
  // follows stays: NOT DEFERRABLE is removed while the NOT NULL after it is kept, and SET DEFAULT
  // is not taken for the column's own default. Words inside a string, such as 'REFERENCES x', are
  // no clause. Removing a column's clause may leave a space before the comma.
  const std::vector<Case> cases{
      {"a column's own named clause",
       "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, team INT CONSTRAINT fk_t REFERENCES \"Te\"\"ams\"(id) "
       "ON DELETE CASCADE NOT DEFERRABLE NOT NULL, note TEXT CHECK (note <> 'REFERENCES x'))",
       {foreignKey("TEAM", "te\"ams", "ID")}, {},
       "(id INTEGER PRIMARY KEY AUTOINCREMENT, team INT NOT NULL, note TEXT CHECK (note <> 'REFERENCES x'))"},
      {"a table constraint without a parent column",
       "CREATE TABLE \"t\" (a INT, b INT, FOREIGN KEY (a) REFERENCES p (id), FOREIGN KEY(b) REFERENCES [q], UNIQUE (a)) "
       "WITHOUT ROWID",
       {foreignKey("b", "q", "")}, {},
       "(a INT, b INT, FOREIGN KEY (a) REFERENCES p (id), UNIQUE (a)) WITHOUT ROWID"},
      {"a column's own clause whose actions set the default and null",
       "CREATE TABLE t (pid INTEGER DEFAULT 0 REFERENCES p(id) ON DELETE SET DEFAULT ON UPDATE SET NULL "
       "MATCH SIMPLE DEFERRABLE INITIALLY DEFERRED, note TEXT)",
       {foreignKey("pid", "p", "id")}, {}, "(pid INTEGER DEFAULT 0 , note TEXT)"},
      {"a key added after a comment", "CREATE TABLE t (a INT -- the key\n)", {}, {added},
       "(a INT,\n  " + added + " -- the key\n)"},
      {"dropped and added at once", "CREATE TABLE t (a INT REFERENCES q(id), b INT)", {foreignKey("a", "q", "id")},
       {added}, "(a INT , b INT,\n  " + added + ")"},
      {"a key that is not written", "CREATE TABLE t (a INT, b INT)", {foreignKey("a", "p", "id")}, {}, std::nullopt},
      {"one pair of a key over two columns", "CREATE TABLE t (a INT, b INT, FOREIGN KEY (a, b) REFERENCES p (x, y))",
       {foreignKey("a", "p", "x")}, {}, std::nullopt},
      {"a key over two columns", "CREATE TABLE t (a INT, b INT, FOREIGN KEY (A, \"b\") REFERENCES p (x, y), c INT)",
       {pairKey}, {}, "(a INT, b INT, c INT)"},
      {"a key over two columns pointing at the parent's key",
       "CREATE TABLE t (a INT, b INT, FOREIGN KEY (a, b) REFERENCES p, FOREIGN KEY (a, b) REFERENCES p (x, y))",
       {implicitPairKey}, {}, "(a INT, b INT, FOREIGN KEY (a, b) REFERENCES p (x, y))"},
      {"another table's key", "CREATE TABLE t (a INT REFERENCES p(id))", {foreignKey("a", "other", "id")}, {},
       std::nullopt},
      {"an unterminated quote", "CREATE TABLE t (a INT DEFAULT 'x)", {}, {added}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SQLiteTableRebuild::rewrittenBody(c.create, c.drop, c.add), c.body) << c.what;
}

TEST(TableAlteration, ColumnsPairByTheirExactNames) {
  // "A" and "a" are two columns where case is kept apart: dropping one is a statement.
  TableDesign original("t", std::nullopt, {column("A", "INT"), column("a", "INT")}, {index("I", {"a"}), index("i", {"a"})});
  TableDesign edited = original;
  // Removes column "A" and, on the next line, index "i". Their counterparts "a" and "I" remain;
  // pairing without regard to case would match the wrong ones and drop nothing.
  edited.columns.erase(edited.columns.begin());
  edited.indexes.erase(edited.indexes.begin() + 1);
  EXPECT_EQ(TableAlteration({original, edited, DriverID::postgres}).statements(PostgresDialect()),
            (std::vector<std::string>{R"(ALTER TABLE "t" DROP COLUMN "A")", R"(DROP INDEX "i")"}));
  // A column that keeps its id under a name differing only in case is renamed.
  TableDesign recased = original;
  // Both columns keep their ids, so each becomes a RENAME, in column order. The indexes still list
  // "a", the old name of the second column, and are not made again for that.
  recased.columns[0].name = "a2";
  recased.columns[1].name = "B";
  EXPECT_EQ(TableAlteration({original, recased, DriverID::postgres}).statements(PostgresDialect()),
            (std::vector<std::string>{R"(ALTER TABLE "t" RENAME COLUMN "A" TO "a2")",
                                      R"(ALTER TABLE "t" RENAME COLUMN "a" TO "B")"}));
}

TEST(UserDesign, ValidityAndStatements) {
  struct Case {
    UserDesign design;
    bool valid;
  };
  // Whitespace is treated differently by field: a blank user name is refused, but a password of
  // one space is a password. A grant needs both its privilege and its target, and one that lacks
  // either makes the whole design invalid. Spaces around a name are allowed and kept.
  const std::vector<Case> cases = {
      {{"  ", "pw", "", {}}, false},
      {{"u", "", "", {}}, false},
      {{"u", " ", "", {}}, true},
      {{"u", "pw", "", {{Uuid::random(), "SELECT", " \t"}}}, false},
      {{"u", "pw", "", {{Uuid::random(), "", "db"}}}, false},
      {{" u ", "pw", "", {{Uuid::random(), "SELECT", "db"}}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.design.isValid(), c.valid) << c.design.username;

  const UserDesign design{" o'neil ", "p'w\\d", "  ", {{Uuid::random(), "SELECT", "sh`op"}, {Uuid::random(), "ALL", "db"}}};
  // The blank host becomes '%', which stands for any host. Quotes are doubled, and so is the
  // backslash in the password, because MySQL reads a backslash in a string as an escape; left
  // single, it would set another password than the one typed.
  EXPECT_EQ(design.statements(MySQLDialect()),
            (std::vector<std::string>{"CREATE USER ' o''neil '@'%' IDENTIFIED BY 'p''w\\\\d'",
                                      "GRANT SELECT ON `sh``op`.* TO ' o''neil '@'%'",
                                      "GRANT ALL ON `db`.* TO ' o''neil '@'%'"}));
  const UserDesign hosted{"u", "pw", " 10.0.0.1 ", {}};
  // A host that is not blank is used as typed, spaces included.
  EXPECT_EQ(hosted.statements(MySQLDialect()),
            (std::vector<std::string>{"CREATE USER 'u'@' 10.0.0.1 ' IDENTIFIED BY 'pw'"}));
  // PostgreSQL has no host part. The role is an identifier, so its apostrophe stays single, while
  // in the password, a string literal, it is doubled. The backslash is an ordinary character there
  // and is not doubled as for MySQL.
  EXPECT_EQ(design.statements(PostgresDialect()),
            (std::vector<std::string>{"CREATE ROLE \" o'neil \" WITH LOGIN PASSWORD 'p''w\\d'",
                                      "GRANT SELECT ON DATABASE \"sh`op\" TO \" o'neil \"",
                                      "GRANT ALL ON DATABASE \"db\" TO \" o'neil \""}));
  // SQLite has no users, so the design gives no statement rather than an error.
  EXPECT_TRUE(design.statements(SQLiteDialect()).empty());
  // Grant rows not filled in yet make no statement, the preview included.
  const UserDesign unfilled{"u1", "pw", "", {{Uuid::random(), "", ""}, {Uuid::random(), "CONNECT", " "}}};
  // Each grant lacks its target, and the first its privilege too, so only the role is left.
  // isValid() would refuse such a design, but a preview asks for the statements before the form is
  // complete.
  EXPECT_EQ(unfilled.statements(PostgresDialect()),
            (std::vector<std::string>{"CREATE ROLE \"u1\" WITH LOGIN PASSWORD 'pw'"}));
}

// Runs the designs on a real SQLite connection. sent() lists what went over it, and
// recorder().forget() clears that list, so it has to be called before the part a test wants to
// look at.
class DesignerOnSQLite : public orvel::testing::SQLiteSessionTest {};

TEST_F(DesignerOnSQLite, CreateAlterAndRunOrder) {
  auto history = std::make_shared<orvel::testing::HistoryRecorder>();
  QueryService::setHistorySink(history);
  // The name holds a quote and a semicolon: the quote has to be doubled in every statement, and
  // the semicolon must not be taken for the end of one.
  TableDesign design("te\"am;s", std::nullopt, {column("id", "INTEGER", false, true), column("name", "TEXT")},
                     {index("idx name", {"name"}, true)});
  // Returns the number of the design's own statements, the table and its index; BEGIN and COMMIT
  // are not counted.
  EXPECT_EQ(design.apply(session), 2);
  const auto statements = design.statements(*session.dialect);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BEGIN", statements[0], statements[1], "COMMIT"}));
  // The history holds the statements; the transaction around them is the program's own.
  EXPECT_EQ(history->recorded(), (std::vector<std::string>{statements[0], statements[1]}));
  exec("INSERT INTO \"te\"\"am;s\" VALUES (1, 'a')");

  auto detail = session.connection->introspector()->tableDetail({std::nullopt, "te\"am;s"});
  // Read back from the catalogue, where the name is plain text without quoting. The edited copy
  // shares the column ids with it, so only the real changes give statements.
  const TableDesign original(detail);
  TableDesign edited = original;
  edited.columns.push_back(column("note", "TEXT", true, false, "'n/a'"));
  edited.indexes.clear();
  recorder().forget();
  // An ADD COLUMN for note and a DROP INDEX.
  EXPECT_EQ(TableAlteration({original, edited, DriverID::sqlite}).apply(session), 2);
  // The row was inserted before the column existed, so it reads the column's default.
  EXPECT_EQ(rows("SELECT note FROM \"te\"\"am;s\"")[0][0], OrvelValue::text("n/a"));
  EXPECT_TRUE(session.connection->introspector()->tableDetail({std::nullopt, "te\"am;s"}).indexes.empty());

  recorder().forget();
  // Three designs without work: a table without a named column, an alteration without a change,
  // and a user on an engine without users. Each returns 0 and sends nothing, not even an empty
  // transaction.
  EXPECT_EQ(TableDesign("x", std::nullopt, {column(" ", "INT")}).apply(session), 0);
  EXPECT_EQ(TableAlteration({original, original, DriverID::sqlite}).apply(session), 0);
  EXPECT_EQ((UserDesign{"u", "pw", "", {}}).apply(session), 0);
  EXPECT_TRUE(sent().empty());
}

// Changing an SQLite table's keys rebuilds it: with keys enforced, a child's cascade
// does not fire, and the table's rows, checks, indexes, triggers, the views over it and
// its AUTOINCREMENT mark (above its last row, which was deleted) stay.
TEST_F(DesignerOnSQLite, ChangingKeysRebuildsTheTableAndKeepsEverythingElse) {
  // The third row, 'z', is inserted and deleted so that the sequence stands at 3 while the highest
  // id is 2. The trigger bears the table's own name, so the two can only be told apart by type,
  // and it sets other to 1 in each new row, which gives the later key on other a parent to find.
  // Enforcement is switched on last, before the rebuild under test.
  for (const char* sql : {
           "CREATE TABLE parent (id INTEGER PRIMARY KEY)",
           "CREATE TABLE \"ki\"\"d\" (id INTEGER PRIMARY KEY AUTOINCREMENT, pid INT REFERENCES parent(id) ON DELETE "
           "CASCADE, code TEXT UNIQUE CHECK (code <> ''), other INT)",
           "CREATE INDEX kid_other ON \"ki\"\"d\" (other)",
           "CREATE TRIGGER \"ki\"\"d\" AFTER INSERT ON \"ki\"\"d\" BEGIN UPDATE \"ki\"\"d\" SET other = 1 WHERE "
           "other IS NULL AND id = new.id; END",
           "CREATE VIEW kids AS SELECT id, code FROM \"ki\"\"d\"",
           "CREATE TABLE grandchild (id INTEGER PRIMARY KEY, kid INT REFERENCES \"ki\"\"d\"(id) ON DELETE CASCADE)",
           "INSERT INTO parent VALUES (1), (2)",
           "INSERT INTO \"ki\"\"d\" (pid, code) VALUES (1, 'a'), (2, 'b')",
           "INSERT INTO grandchild VALUES (1, 1)",
           "INSERT INTO \"ki\"\"d\" (pid, code) VALUES (2, 'z')",
           "DELETE FROM \"ki\"\"d\" WHERE code = 'z'",
           "PRAGMA foreign_keys = ON",
       })
    exec(sql);
  const std::string mark = "SELECT seq FROM sqlite_sequence WHERE name = 'ki\"d'";
  ASSERT_EQ(rows(mark), (std::vector<Row>{{OrvelValue::fromInt(3)}}));
  auto introspector = session.connection->introspector();
  const TableDesign original(introspector->tableDetail({std::nullopt, "ki\"d"}));
  // The stored CREATE text is what makes the rebuild possible. A design without it would give the
  // two SQLite warnings about foreign keys instead.
  ASSERT_TRUE(original.definition);
  ASSERT_EQ(original.dependentDefinitions.size(), 2u);  // the index and the trigger
  TableDesign edited = original;
  // One edit drops the key on pid and adds one on other, so a single rebuild has to do both.
  edited.foreignKeys = {foreignKey("other", "parent", "id", ForeignKeyAction::setNull)};
  const TableAlteration alteration{original, edited, DriverID::sqlite};
  EXPECT_TRUE(alteration.warnings().empty());
  const auto statements = alteration.statements(*session.dialect);
  ASSERT_EQ(statements.size(), 10u);
  // The new table gets a passing name, and its body is the stored text with just the keys changed.
  // AUTOINCREMENT, UNIQUE and CHECK survive because the text is kept and not generated from the
  // design.
  EXPECT_EQ(statements[1],
            "CREATE TABLE \"new_ki\"\"d\" (id INTEGER PRIMARY KEY AUTOINCREMENT, pid INT , code TEXT UNIQUE "
            "CHECK (code <> ''), other INT,\n  FOREIGN KEY (\"other\") REFERENCES \"parent\" (\"id\") ON DELETE SET NULL)");
  // The new table's own mark is removed before the old one is copied, so there is one row for it
  // and not two. Without the copy it would know only its highest row, 2, and would hand out 3
  // again. The names are string values in these statements, so their double quote is not doubled.
  EXPECT_EQ(statements[3], "DELETE FROM \"sqlite_sequence\" WHERE name = 'new_ki\"d'");
  EXPECT_EQ(statements[4], "INSERT INTO \"sqlite_sequence\" (name, seq) SELECT 'new_ki\"d', seq FROM "
                           "\"sqlite_sequence\" WHERE name = 'ki\"d'");
  EXPECT_EQ(alteration.apply(session), 10);
  EXPECT_EQ(rows(mark), (std::vector<Row>{{OrvelValue::fromInt(3)}}));

  // The values of pid stay although its key is gone, and other still holds what the trigger set.
  EXPECT_EQ(rows("SELECT id, pid, code, other FROM \"ki\"\"d\" ORDER BY id"),
            (std::vector<Row>{{OrvelValue::fromInt(1), OrvelValue::fromInt(1), OrvelValue::text("a"), OrvelValue::fromInt(1)},
                              {OrvelValue::fromInt(2), OrvelValue::fromInt(2), OrvelValue::text("b"), OrvelValue::fromInt(1)}}));
  EXPECT_EQ(count("grandchild"), 1);  // the drop of the old table cascaded nowhere
  // Sorted by type, the four rows are the index, the table, the trigger and the view. The table
  // and the trigger share a name, which is why it appears twice.
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name IN ('kid_other', 'ki\"d', 'kids') ORDER BY type, name"),
            (std::vector<Row>{{OrvelValue::text("kid_other")}, {OrvelValue::text("ki\"d")},
                              {OrvelValue::text("ki\"d")}, {OrvelValue::text("kids")}}));
  const auto after = introspector->tableDetail({std::nullopt, "ki\"d"});
  ASSERT_EQ(after.foreignKeys.size(), 1u);
  EXPECT_EQ(after.foreignKeys[0].column, "other");
  EXPECT_EQ(after.foreignKeys[0].onDelete, std::optional<std::string>("SET NULL"));
  // Both settings belong to the connection and outlive the rebuild, so they must read as before
  // it: enforcement on again and the legacy rename off.
  EXPECT_EQ(rows("PRAGMA foreign_keys")[0][0], OrvelValue::fromInt(1));
  EXPECT_EQ(rows("PRAGMA legacy_alter_table")[0][0], OrvelValue::fromInt(0));
  // The check and the trigger still act, and the view still reads.
  EXPECT_THROW(exec("INSERT INTO \"ki\"\"d\" (code) VALUES ('')"), DriverError);
  // Leaves out pid and other; the trigger has to fill in other, as the next line checks.
  exec("INSERT INTO \"ki\"\"d\" (code) VALUES ('c')");
  EXPECT_EQ(rows("SELECT other FROM \"ki\"\"d\" WHERE code = 'c'")[0][0], OrvelValue::fromInt(1));
  EXPECT_EQ(rows("SELECT id FROM \"ki\"\"d\" WHERE code = 'c'")[0][0], OrvelValue::fromInt(4));  // never 3 again
  // The rows 'a', 'b' and 'c'; the refused one with the empty code is not among them.
  EXPECT_EQ(count("kids"), 3);
  // The new key holds: a parent that does not exist is refused.
  EXPECT_THROW(exec("UPDATE \"ki\"\"d\" SET other = 9 WHERE code = 'c'"), DriverError);
}

// Other engines refuse to add a key that existing rows break; the rebuild, which runs
// with enforcement off, refuses it too, names the table and the key, and leaves the table
// as it was. A key already broken before, which the change keeps, does not stop it.
TEST_F(DesignerOnSQLite, AKeyThatExistingRowsBreakIsRefusedAndNothingChanges) {
  // Of the three rows, only the second breaks the new key: pid 1 has its parent, pid 5 has none,
  // and NULL needs none. All three break the key on gone, since "old" is empty; they can be
  // inserted because enforcement comes on afterwards.
  for (const char* sql : {
           "CREATE TABLE parent (id INTEGER PRIMARY KEY)",
           "CREATE TABLE old (id INTEGER PRIMARY KEY)",
           "CREATE TABLE child (id INTEGER PRIMARY KEY, pid INT, gone INT REFERENCES old(id))",
           "INSERT INTO parent VALUES (1)",
           "INSERT INTO child VALUES (1, 1, 7), (2, 5, 7), (3, NULL, 7)",
           "PRAGMA foreign_keys = ON",
       })
    exec(sql);
  auto introspector = session.connection->introspector();
  const TableDesign original(introspector->tableDetail({std::nullopt, "child"}));
  TableDesign edited = original;
  // Added to the existing key, which stays in the list. An alteration with the old key left out
  // would drop it as well.
  edited.foreignKeys.push_back(foreignKey("pid", "parent", "id", ForeignKeyAction::noAction));
  const TableAlteration alteration{original, edited, DriverID::sqlite};
  // The stored text is kept for comparison: if it is the same after the failure, the table was not
  // replaced by a rebuilt one.
  const auto definition = rows("SELECT sql FROM sqlite_master WHERE name = 'child'");
  try {
    alteration.apply(session);
    ADD_FAILURE() << "a key two rows break was added";
  } catch (const DriverError& error) {
    // The count is 1, for the row with pid 5. The rows broken through gone are not counted, as
    // that key is not new.
    EXPECT_EQ(std::string(error.what()),
              "Query failed: Table \"child\" can't take the foreign key on \"pid\" referencing \"parent\" (\"id\"): 1 existing "
              "row(s) have no matching row there");
  }
  EXPECT_EQ(rows("SELECT sql FROM sqlite_master WHERE name = 'child'"), definition);
  EXPECT_EQ(count("child"), 3);
  // The underscore is a wildcard in LIKE and has to be escaped. No table with the rebuild's
  // passing name may be left behind.
  EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name LIKE 'new\\_%' ESCAPE '\\'").empty());
  // The failing path has to switch enforcement on again too; otherwise the connection would go on
  // without checking any key.
  EXPECT_EQ(rows("PRAGMA foreign_keys")[0][0], OrvelValue::fromInt(1));

  // Once the row has its parent, the same change goes in; the old broken key stays as it was.
  exec("INSERT INTO parent VALUES (5)");
  // The same alteration can be run again because the failed attempt left the table as the original
  // describes it.
  alteration.apply(session);
  EXPECT_EQ(introspector->tableDetail({std::nullopt, "child"}).foreignKeys.size(), 2u);
  EXPECT_THROW(exec("UPDATE child SET pid = 9 WHERE id = 1"), DriverError);
}

TEST_F(DesignerOnSQLite, FailuresRollBackOrStay) {
  exec("CREATE TABLE existing (v INT)");
  recorder().forget();
  // The index takes the name of the existing table, which SQLite refuses. The CREATE TABLE before
  // it succeeds, so the failure comes at the second of two statements.
  TableDesign clash("dup", std::nullopt, {column("a", "INT")}, {index("existing", {"a"})});
  EXPECT_THROW(clash.apply(session), DriverError);
  EXPECT_EQ(sent().back(), "ROLLBACK");
  EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name = 'dup'").empty());

  recorder().forget();
  // The table stays: the failure says how far the statements got.
  try {
    clash.apply(withoutTransactions());
    ADD_FAILURE() << "applied";
  } catch (const PartlyAppliedAlteration& e) {
    EXPECT_EQ(e.applied, 1u);
    EXPECT_EQ(e.total, 2u);
    EXPECT_NE(e.description().find("existing"), std::string::npos) << e.description();
  }
  // The table and the failed index, with no BEGIN or ROLLBACK around them.
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name = 'dup'").size(), 1u);  // the first statement stays
}

// An alteration whose later statement fails: rolled back whole with transactions, thrown
// as the engine's own error; without, the statements before it stay, and the error says
// how many of how many ran (none ran: the engine's error as it is).
TEST_F(DesignerOnSQLite, AnAlterationThatFailsPartWaySaysHowFarItGot) {
  // applied stays empty where the engine's own error is expected, which is so when everything was
  // rolled back or nothing had run. held lists the table's columns afterwards.
  struct Case {
    const char* name;
    bool transactions;
    std::vector<std::string> added;  // "bad" fails: NOT NULL without a default, over a row
    std::optional<std::size_t> applied;
    std::vector<std::string> held;
  };
  // In the second case a and b are in place when "bad" fails, so 2 of 4 ran, and c is not tried.
  // In the third case nothing ran before the failure, so there is no partial result to report.
  const std::vector<Case> cases{
      {"with transactions", true, {"a", "bad"}, std::nullopt, {"id", "x"}},
      {"without, the second failing", false, {"a", "b", "bad", "c"}, 2, {"id", "x", "a", "b"}},
      {"without, the first failing", false, {"bad", "a"}, std::nullopt, {"id", "x"}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, as the one before may have left columns behind.
    exec("DROP TABLE IF EXISTS partly");
    exec("CREATE TABLE partly (id INTEGER PRIMARY KEY, x INT)");
    exec("INSERT INTO partly (id, x) VALUES (1, 1)");  // which a NOT NULL column needs a default for
    const TableDesign original("partly", std::nullopt, {column("id", "INTEGER"), column("x", "INT")});
    TableDesign edited = original;
    // Only "bad" is NOT NULL, and it has no default. SQLite refuses such a column in ADD COLUMN.
    for (const auto& name : c.added) edited.columns.push_back(column(name, "INT", name != "bad"));
    const TableAlteration alteration{original, edited, DriverID::sqlite};
    const Session on = c.transactions ? session : withoutTransactions();
    std::optional<std::size_t> applied;
    std::string failure;
    try {
      alteration.apply(on);
      ADD_FAILURE() << c.name << ": applied";
    } catch (const PartlyAppliedAlteration& e) {
      applied = e.applied;
      // Each added column is one ALTER, so the total is the number of names in the case.
      EXPECT_EQ(e.total, c.added.size()) << c.name;
      failure = e.description();
    } catch (const DriverError& e) {
      failure = e.description();
    }
    EXPECT_EQ(applied, c.applied) << c.name;
    EXPECT_NE(failure.find("NOT NULL"), std::string::npos) << c.name << ": " << failure;
    if (applied) {
      // Searching backwards from position 0 is a test of the beginning: the message must not open
      // with the general prefix.
      EXPECT_EQ(failure.rfind("Query failed", 0), std::string::npos) << failure;  // the server's words
    }
    std::vector<std::string> held;
    // Ordered by cid, the columns come in table order, with the added ones behind id and x.
    for (const auto& row : rows("SELECT name FROM pragma_table_info('partly') ORDER BY cid"))
      held.push_back(*row[0].displayString());
    EXPECT_EQ(held, c.held) << c.name;
  }
}

// SQLite has no users; a dialect that has them, over a SQLite connection, shows the run
// order and that the statement holding the password never reaches the history.
class UserDialect final : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view id) const override { return SQLiteDialect().quoteIdentifier(id); }
  std::string limitClause(long long n) const override { return "LIMIT " + std::to_string(n); }
  // A "user" is a table here, with the password as a column's default. The statement thus really
  // contains the password and can run on SQLite.
  std::optional<std::string> createUserSQL(std::string_view user, std::string_view password,
                                           const std::optional<std::string>&) const override {
    return "CREATE TABLE " + quoteIdentifier(user) + " (pw TEXT DEFAULT " + stringLiteral(password) + ")";
  }
  // A grant is a row in the user's table, such as 'SELECT@a', so it fails unless the user was
  // created before it.
  std::optional<std::string> grantSQL(std::string_view privilege, std::string_view on, std::string_view to,
                                      const std::optional<std::string>&) const override {
    return "INSERT INTO " + quoteIdentifier(to) + " VALUES (" + stringLiteral(std::string(privilege) + "@" +
                                                                               std::string(on)) + ")";
  }
};

TEST_F(DesignerOnSQLite, UserStatementsKeepThePasswordOutOfTheHistory) {
  auto history = std::make_shared<orvel::testing::HistoryRecorder>();
  QueryService::setHistorySink(history);
  // A copy of the session, so only its dialect is exchanged; connection and recorder are the same,
  // and sent() still sees what is run.
  Session users = session;
  users.dialect = std::make_shared<UserDialect>();
  const UserDesign design{"acct", "s3cret", "", {{Uuid::random(), "SELECT", "a"}, {Uuid::random(), "ALL", "b"}}};
  // One statement for the user and one for each of the two grants.
  EXPECT_EQ(design.apply(users), 3);
  const auto statements = design.statements(*users.dialect);
  EXPECT_EQ(sent(), (std::vector<std::string>{"BEGIN", statements[0], statements[1], statements[2], "COMMIT"}));
  for (const auto& recorded : history->recorded()) EXPECT_EQ(recorded.find("s3cret"), std::string::npos) << recorded;
  EXPECT_EQ(history->recorded().size(), 2u);  // the grants; neither the password's statement nor BEGIN/COMMIT

  recorder().forget();
  // The second grant has the privilege "x", by which the dialect below knows the one that must
  // fail.
  const UserDesign failing{"acct2", "pw", "", {{Uuid::random(), "SELECT", "a"}, {Uuid::random(), "x", "no'table"}}};
  Session broken = users;
  struct BrokenGrant final : public SQLDialect {
    std::string quoteIdentifier(std::string_view id) const override { return SQLiteDialect().quoteIdentifier(id); }
    std::string limitClause(long long) const override { return ""; }
    std::optional<std::string> createUserSQL(std::string_view user, std::string_view,
                                             const std::optional<std::string>&) const override {
      return "CREATE TABLE " + quoteIdentifier(user) + " (v TEXT)";
    }
    std::optional<std::string> grantSQL(std::string_view privilege, std::string_view on, std::string_view to,
                                        const std::optional<std::string>&) const override {
      // For "x" the row goes into a table named by the grant's target, which does not exist; other
      // grants go into the user's table and work.
      return "INSERT INTO " + quoteIdentifier(privilege == "x" ? on : to) + " VALUES ('g')";
    }
  };
  broken.dialect = std::make_shared<BrokenGrant>();
  EXPECT_THROW(failing.apply(broken), DriverError);
  // BEGIN, the user, the first grant, the failed second one and ROLLBACK. The user's table must be
  // gone too, so a failed grant leaves no half-made user.
  EXPECT_EQ(sent().size(), 5u);
  EXPECT_EQ(sent().back(), "ROLLBACK");
  EXPECT_TRUE(rows("SELECT name FROM sqlite_master WHERE name = 'acct2'").empty());
}
