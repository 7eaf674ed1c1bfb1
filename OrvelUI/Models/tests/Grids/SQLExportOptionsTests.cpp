// The DDL header of an SQL export: a design made of the table's detail, written by the
// dialect, and nothing unless asked for and known.
#include <gtest/gtest.h>

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelUI/Models/Grids/SQLExportOptions.h"

namespace orvel::testing {
namespace {

TableDetail hostileDetail() {
  TableDetail detail;
  detail.ref = TableRef{std::nullopt, "we\"ird`t"};
  detail.columns = {{"id", "INTEGER", false, std::nullopt, true}, {"na\"me`", "TEXT", true, std::nullopt, false}};
  // The key's own index, as the engines list it, is made by CREATE TABLE and left out.
  detail.indexes = {{"we_pkey", true, {"id"}}, {"by name", false, {"na\"me`"}}};
  return detail;
}

TEST(SQLExportOptions, TheHeaderIsTheTablesCreateStatementsInTheDialect) {
  SQLExportOptions options;
  options.includeCreate = true;
  PostgresDialect postgres;
  MySQLDialect mysql;
  struct Case {
    const SQLDialect& dialect;
    std::string expected;
  };
  std::vector<Case> cases{
      {postgres,
       "CREATE TABLE \"we\"\"ird`t\" (\n  \"id\" INTEGER NOT NULL,\n  \"na\"\"me`\" TEXT,\n  PRIMARY KEY (\"id\")\n);\n"
       "CREATE INDEX \"by name\" ON \"we\"\"ird`t\" (\"na\"\"me`\");"},
      {mysql,
       "CREATE TABLE `we\"ird``t` (\n  `id` INTEGER NOT NULL,\n  `na\"me``` TEXT,\n  PRIMARY KEY (`id`)\n);\n"
       "CREATE INDEX `by name` ON `we\"ird``t` (`na\"me```);"},
  };
  for (const auto& c : cases) EXPECT_EQ(options.ddlHeader(hostileDetail(), c.dialect), c.expected);
}

TEST(SQLExportOptions, AUniqueConstraintsReservedIndexNameIsReplaced) {
  SQLExportOptions options;
  options.includeCreate = true;
  TableDetail detail;
  detail.ref = TableRef{std::nullopt, "t"};
  detail.columns = {{"a", "TEXT", false, std::nullopt, true}, {"b", "TEXT", true, std::nullopt, false}};
  detail.indexes = {{"sqlite_autoindex_t_1", true, {"a"}}, {"sqlite_autoindex_t_2", true, {"b"}}};
  EXPECT_EQ(options.ddlHeader(detail, PostgresDialect()),
            "CREATE TABLE \"t\" (\n  \"a\" TEXT NOT NULL,\n  \"b\" TEXT,\n  PRIMARY KEY (\"a\")\n);\n"
            "CREATE UNIQUE INDEX \"t_b_key\" ON \"t\" (\"b\");");
}

// A serial column's sequence is created before the table; a default that only looks like
// one (not an identifier inside) creates nothing.
TEST(SQLExportOptions, ASerialColumnsSequenceComesFirst) {
  SQLExportOptions options;
  options.includeCreate = true;
  TableDetail detail;
  detail.ref = TableRef{std::nullopt, "t"};
  detail.columns = {{"id", "integer", false, "nextval('\"My Seq\"'::regclass)", true},
                    {"n", "integer", true, "nextval('a; DROP TABLE t'::regclass)", false}};
  EXPECT_EQ(options.ddlHeader(detail, PostgresDialect()),
            "CREATE SEQUENCE IF NOT EXISTS \"My Seq\";\n"
            "CREATE TABLE \"t\" (\n  \"id\" integer NOT NULL DEFAULT nextval('\"My Seq\"'::regclass),\n"
            "  \"n\" integer DEFAULT nextval('a; DROP TABLE t'::regclass),\n  PRIMARY KEY (\"id\")\n);");
}

// After the rows, the sequence the header creates is set past the highest value; a serial
// column a result leaves out needs nothing, and without the header nothing is set.
TEST(SQLExportOptions, ASerialColumnsSequenceIsSetPastTheRows) {
  SQLExportOptions options;
  options.includeCreate = true;
  TableDetail detail;
  detail.ref = TableRef{std::string("s"), "t"};
  detail.columns = {{"i\"d", "integer", false, "nextval('\"My Seq\"'::regclass)", true},
                    {"n", "integer", true, std::nullopt, false}};
  EXPECT_EQ(options.ddlFooter(detail, PostgresDialect()),
            "SELECT pg_catalog.setval('\"My Seq\"'::regclass, GREATEST(COALESCE(MAX(\"i\"\"d\"), 0) + 1, 1), false) "
            "FROM \"s\".\"t\";");
  EXPECT_EQ(options.ddlFooter(detail, PostgresDialect(), std::vector<std::string>{"n"}), std::nullopt);
  detail.columns[0].defaultValue = std::nullopt;
  EXPECT_EQ(options.ddlFooter(detail, PostgresDialect()), std::nullopt);
  options.includeCreate = false;
  detail.columns[0].defaultValue = "nextval('\"My Seq\"'::regclass)";
  EXPECT_EQ(options.ddlFooter(detail, PostgresDialect()), std::nullopt);
}

// A result's columns alone, in the table's order: the key, indexes and foreign keys only when all their
// columns are among them; a name the table lacks is not created.
TEST(SQLExportOptions, AResultsHeaderCreatesItsColumnsAlone) {
  SQLExportOptions options;
  options.includeCreate = true;
  TableDetail detail;
  detail.ref = TableRef{std::nullopt, "t"};
  detail.columns = {{"a", "INT", false, std::nullopt, true},
                    {"b", "INT", false, std::nullopt, true},
                    {"c", "TEXT", false, std::nullopt, false},
                    {"d", "INT", true, std::nullopt, false}};
  detail.indexes = {{"t_pkey", true, {"a", "b"}}, {"by_c", false, {"c"}}, {"by_cd", true, {"c", "d"}}};
  detail.foreignKeys = {{"d", "p", "id", std::nullopt, "fk_d", std::nullopt, std::nullopt},
                        {"a", "q", "x", std::nullopt, "fk_ab", std::nullopt, std::nullopt},
                        {"b", "q", "y", std::nullopt, "fk_ab", std::nullopt, std::nullopt}};
  const PostgresDialect dialect;
  EXPECT_EQ(options.ddlHeader(detail, dialect, std::vector<std::string>{"d", "a", "upper", "c", "a"}),
            "CREATE TABLE \"t\" (\n  \"a\" INT NOT NULL,\n  \"c\" TEXT NOT NULL,\n  \"d\" INT,\n"
            "  FOREIGN KEY (\"d\") REFERENCES \"p\" (\"id\")\n);\n"
            "CREATE INDEX \"by_c\" ON \"t\" (\"c\");\n"
            "CREATE UNIQUE INDEX \"by_cd\" ON \"t\" (\"c\", \"d\");");
  EXPECT_EQ(options.ddlHeader(detail, dialect, std::vector<std::string>{"b", "a"}),
            "CREATE TABLE \"t\" (\n  \"a\" INT NOT NULL,\n  \"b\" INT NOT NULL,\n  PRIMARY KEY (\"a\", \"b\"),\n"
            "  FOREIGN KEY (\"a\", \"b\") REFERENCES \"q\" (\"x\", \"y\")\n);");  // one key over both
  EXPECT_EQ(options.ddlHeader(detail, dialect, std::vector<std::string>{"upper"}), std::nullopt);
}

// A table whose key references a table the file does not hold. The file of the whole
// table replays into an empty database: the key comes after the rows, where the engine
// can add it (PostgreSQL only where its table exists, a name that holds the dollar quote's
// tag taking another; MariaDB with its checks off), and the transaction holds what the
// engine lets it hold.
TEST(SQLExportOptions, TheWholeTablesFileAddsItsForeignKeysAfterTheRows) {
  SQLExportOptions options;
  options.includeCreate = true;
  TableDetail detail;
  detail.ref = TableRef{std::nullopt, "orders"};
  detail.columns = {{"id", "INTEGER", false, std::nullopt, true}, {"cid", "INTEGER", true, std::nullopt, false}};
  detail.foreignKeys = {{"cid", "cu$fk$s't", "id", std::nullopt, "orders_cid_fkey", std::nullopt, std::nullopt}};
  const std::string create = "CREATE TABLE \"orders\" (\n  \"id\" INTEGER NOT NULL,\n  \"cid\" INTEGER,\n"
                             "  PRIMARY KEY (\"id\")\n);";
  const auto postgres = options.tableFile(detail, PostgresDialect(), DriverID::postgres, true);
  EXPECT_EQ(postgres.beforeRows, "BEGIN;\n" + create);
  EXPECT_EQ(postgres.afterRows,
            "-- Foreign keys: each needs the table it references. It is added where that table exists;\n"
            "-- where it does not, a notice says so and the key is left out.\n"
            "DO $fk1$\nBEGIN\n  IF to_regclass('\"cu$fk$s''t\"') IS NULL THEN\n"
            "    RAISE NOTICE '%', 'Foreign key (cid) of orders not added: table cu$fk$s''t does not exist';\n"
            "  ELSE\n"
            "    ALTER TABLE \"orders\" ADD CONSTRAINT \"orders_cid_fkey\" FOREIGN KEY (\"cid\") REFERENCES "
            "\"cu$fk$s't\" (\"id\");\n"
            "  END IF;\nEND\n$fk1$;\n\nCOMMIT;");

  const auto mariaDB = options.tableFile(detail, MySQLDialect(), DriverID::mysql, true);
  ASSERT_TRUE(mariaDB.beforeRows && mariaDB.afterRows);
  EXPECT_EQ(mariaDB.beforeRows->find("FOREIGN KEY"), std::string::npos) << *mariaDB.beforeRows;
  EXPECT_TRUE(mariaDB.beforeRows->ends_with(");\n\nBEGIN;")) << *mariaDB.beforeRows;  // the rows alone
  EXPECT_EQ(mariaDB.afterRows->rfind("COMMIT;\n\n-- Foreign keys: ", 0), 0u) << *mariaDB.afterRows;
  EXPECT_TRUE(mariaDB.afterRows->ends_with(
      "SET @old_foreign_key_checks = @@foreign_key_checks, foreign_key_checks = 0;\n"
      "ALTER TABLE `orders` ADD CONSTRAINT `orders_cid_fkey` FOREIGN KEY (`cid`) REFERENCES `cu$fk$s't` (`id`);\n"
      "SET foreign_key_checks = @old_foreign_key_checks;"))
      << *mariaDB.afterRows;

  // SQLite takes the key in CREATE TABLE alone, and says where it needs its table.
  const auto sqlite = options.tableFile(detail, SQLiteDialect(), DriverID::sqlite, true);
  ASSERT_TRUE(sqlite.beforeRows);
  EXPECT_EQ(sqlite.beforeRows->rfind("BEGIN;\n-- SQLite takes foreign keys in CREATE TABLE alone", 0), 0u)
      << *sqlite.beforeRows;
  EXPECT_NE(sqlite.beforeRows->find("  FOREIGN KEY (\"cid\") REFERENCES \"cu$fk$s't\" (\"id\")\n);"),
            std::string::npos)
      << *sqlite.beforeRows;
  EXPECT_EQ(sqlite.afterRows, "COMMIT;");

  // Without the CREATE statements, the transaction around the rows alone.
  options.includeCreate = false;
  const auto rowsOnly = options.tableFile(detail, PostgresDialect(), DriverID::postgres, true);
  EXPECT_EQ(rowsOnly.beforeRows, "BEGIN;");
  EXPECT_EQ(rowsOnly.afterRows, "COMMIT;");
  const auto untransacted = options.tableFile(detail, PostgresDialect(), DriverID::postgres, false);
  EXPECT_EQ(untransacted.beforeRows, std::nullopt);
  EXPECT_EQ(untransacted.afterRows, std::nullopt);
}

TEST(SQLExportOptions, NoHeaderUnlessAskedForAndKnown) {
  PostgresDialect dialect;
  SQLExportOptions options;
  EXPECT_EQ(options.ddlHeader(hostileDetail(), dialect), std::nullopt);  // not asked for
  EXPECT_EQ(options.batchSize, SQLExportOptions::defaultBatchSize);
  options.includeCreate = true;
  EXPECT_EQ(options.ddlHeader(std::nullopt, dialect), std::nullopt);  // the detail could not be read
  TableDetail empty;
  empty.ref = TableRef{std::nullopt, "t"};
  EXPECT_EQ(options.ddlHeader(empty, dialect), std::nullopt);  // no column to create
}

}  // namespace
}  // namespace orvel::testing
