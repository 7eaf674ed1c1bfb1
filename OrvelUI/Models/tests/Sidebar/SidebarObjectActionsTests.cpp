// The object tree's computations: templates per engine, drop and truncate statements
// through each engine's real dialect, the search, the shell line and the collection groups.
#include <gtest/gtest.h>

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"
#include "OrvelUI/Models/Sidebar/SidebarObjectActions.h"

namespace orvel {
namespace {

using K = SchemaObjectKind;

// Length and opening words together pin each template without repeating its text here, so an edit
// to a template must update its length as well. Lengths are in bytes.
TEST(CreationTemplates, TextsAndTitlesPerEngine) {
  struct Case {
    CreationTemplate made;
    const char* title;
    std::size_t length;
    const char* starts;
  };
  // SQLite and a missing driver get the same note in place of a function, and DynamoDB gets one in
  // place of a procedure. Those notes are SQL comments, so the tab still opens with text that
  // explains itself.
  const Case cases[] = {
      {CreationTemplates::view(), "new_view.sql", 49, "CREATE VIEW new_view AS\n"},
      {CreationTemplates::function(DriverID::postgres), "new_function.sql", 119, "CREATE OR REPLACE FUNCTION"},
      {CreationTemplates::function(DriverID::mysql), "new_function.sql", 83, "CREATE FUNCTION `new_function`()"},
      {CreationTemplates::function(DriverID::sqlite), "new_function.sql", 57, "-- Note: SQLite"},
      {CreationTemplates::function(std::nullopt), "new_function.sql", 57, "-- Note: SQLite"},
      {CreationTemplates::procedure(DriverID::postgres), "new_procedure.sql", 109, "CREATE OR REPLACE PROCEDURE"},
      {CreationTemplates::procedure(DriverID::mysql), "new_procedure.sql", 73, "CREATE PROCEDURE `new_procedure`()"},
      {CreationTemplates::procedure(DriverID::dynamodb), "new_procedure.sql", 58, "-- Note: Engine"},
      {CreationTemplates::trigger(DriverID::postgres), "new_trigger.sql", 104, "CREATE TRIGGER new_trigger\nBEFORE"},
      {CreationTemplates::trigger(DriverID::mysql), "new_trigger.sql", 108, "CREATE TRIGGER `new_trigger`"},
      {CreationTemplates::trigger(DriverID::sqlite), "new_trigger.sql", 90, "CREATE TRIGGER new_trigger\nAFTER"},
      // SQL Server has functions, procedures and T-SQL triggers of its own.
      {CreationTemplates::function(DriverID::sqlserver), "new_function.sql", 74, "CREATE FUNCTION dbo.new_function()"},
      {CreationTemplates::procedure(DriverID::sqlserver), "new_procedure.sql", 76, "CREATE PROCEDURE dbo.new_procedure\nAS"},
      {CreationTemplates::trigger(DriverID::sqlserver), "new_trigger.sql", 101, "CREATE TRIGGER dbo.new_trigger\nON dbo.table_name"},
  };
  for (const auto& c : cases) {
    // Titles repeat across engines, so the text itself identifies a failing case.
    SCOPED_TRACE(c.made.text);
    EXPECT_EQ(c.made.title, c.title);
    EXPECT_EQ(c.made.text.size(), c.length);
    // rfind with position 0 can match just at the start, which makes this a prefix test.
    EXPECT_EQ(c.made.text.rfind(c.starts, 0), 0u);
    EXPECT_NE(c.made.text.back(), '\n');
  }
}

// Quoting doubles the closing quote character of each dialect: we"ird becomes "we""ird" in
// Postgres, we`ird becomes `we``ird` in MySQL and a]b becomes [a]]b] in SQL Server. Dots and
// spaces inside a name stay within its quotes and don't split it.
TEST(SchemaObjectStatements, DropsNameTheObjectQuotedAndQualified) {
  PostgresDialect pg;
  MySQLDialect my;
  SQLServerDialect ms;
  SQLiteDialect lite;
  struct Case {
    SchemaObject object;
    DriverID engine;
    // Held by reference, so the dialects declared above must outlive the cases.
    const SQLDialect& dialect;
    // nullopt means that no drop statement can be built for the object.
    std::optional<std::string> statement;
  };
  // A Postgres function name carries its argument list, which is cut off by matching the separate
  // arguments field: "total(integer, text)" with "integer, text" leaves total. An empty list
  // removes the last "()", while an absent one gives no statement, since the overload can't be
  // told. A Postgres trigger gives none either: DROP TRIGGER there also needs the table, which
  // this object doesn't name.
  const Case cases[] = {
      {{K::table, "orders", "sales"}, DriverID::postgres, pg, "DROP TABLE IF EXISTS \"sales\".\"orders\";"},
      {{K::table, "we\"ird", "public"}, DriverID::postgres, pg, "DROP TABLE IF EXISTS \"public\".\"we\"\"ird\";"},
      {{K::view, "a.b c", "my schema"}, DriverID::postgres, pg, "DROP VIEW IF EXISTS \"my schema\".\"a.b c\";"},
      {{K::table, "Straße", "public"}, DriverID::postgres, pg, "DROP TABLE IF EXISTS \"public\".\"Straße\";"},
      {{K::function, "total(integer, text)", "public", "integer, text"}, DriverID::postgres, pg,
       "DROP FUNCTION IF EXISTS \"public\".\"total\"(integer, text);"},
      {{K::procedure, "run()", "ops", ""}, DriverID::postgres, pg, "DROP PROCEDURE IF EXISTS \"ops\".\"run\"();"},
      // A name with parentheses and a comma of its own stays one quoted name; the
      // arguments are the catalogue's.
      {{K::function, "y(), public.other()", "public", ""}, DriverID::postgres, pg,
       "DROP FUNCTION IF EXISTS \"public\".\"y(), public.other\"();"},
      {{K::function, "total(integer, text)", "public"}, DriverID::postgres, pg, std::nullopt},
      {{K::function, "no arguments listed", "public"}, DriverID::postgres, pg, std::nullopt},
      {{K::trigger, "audit", "public"}, DriverID::postgres, pg, std::nullopt},
      {{K::trigger, "audit", "shop"}, DriverID::mysql, my, "DROP TRIGGER IF EXISTS `shop`.`audit`;"},
      {{K::function, "we`ird", "shop"}, DriverID::mysql, my, "DROP FUNCTION IF EXISTS `shop`.`we``ird`;"},
      {{K::procedure, "load", "dbo"}, DriverID::sqlserver, ms, "DROP PROCEDURE IF EXISTS [dbo].[load];"},
      {{K::trigger, "a]b", "dbo"}, DriverID::sqlserver, ms, "DROP TRIGGER IF EXISTS [dbo].[a]]b];"},
      {{K::table, "t", std::nullopt}, DriverID::sqlite, lite, "DROP TABLE IF EXISTS \"t\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object.name);
    EXPECT_EQ(SchemaObjectStatements::drop(c.object, c.engine, c.dialect), c.statement);
  }
  // Truncation takes no engine, just the dialect that quotes the schema and the name.
  EXPECT_EQ(SchemaObjectStatements::truncate({K::table, "a b", "s"}, pg), "TRUNCATE TABLE \"s\".\"a b\";");
}

TEST(SidebarObjectActions, SearchShellLineAndCollectionGroups) {
  std::vector<SchemaObject> objects{{K::table, "Orders", "s"}, {K::function, "order_total()", "s"},
                                    {K::index, "orders_idx", "s"}, {K::table, "ÉTÉ", "s"}};
  // The search text is trimmed to "ord" and matches "Orders" whatever the case. The function and
  // the index contain it too, but the kind filter excludes them.
  EXPECT_EQ(filteredObjects(objects, K::table, "  ord\t").size(), 1u);
  EXPECT_EQ(filteredObjects(objects, K::function, "ORD").size(), 1u);
  // Blank text filters nothing, so both tables come back.
  EXPECT_EQ(filteredObjects(objects, K::table, "   ").size(), 2u);
  // Case is ignored beyond ASCII as well; lowering plain a-z alone would miss this table.
  EXPECT_EQ(filteredObjects(objects, K::table, "été").size(), 1u);
  // Indexes give an empty list even without a search text, although orders_idx is among the
  // objects.
  EXPECT_TRUE(filteredObjects(objects, K::index, "").empty());

  EXPECT_EQ(mongoShellFindAll("orders"), "db.getCollection(\"orders\").find({})");
  // The name goes in as a string literal, so dots, dashes and spaces need no treatment and just
  // the double quotes are escaped with a backslash.
  EXPECT_EQ(mongoShellFindAll("a.b-c \"q\""), "db.getCollection(\"a.b-c \\\"q\\\"\").find({})");

  // Each pair is a database and a collection, given out of order to show that both levels are
  // sorted. The five pairs form three groups: the one without a database comes first, then "a"
  // with a and y, then "b" with B and z.
  auto groups = DataSourceTree::group({{"b", "z"}, {"a", "y"}, {std::nullopt, "x"}, {"b", "B"}, {"a", "a"}});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].id, "");
  // The group's id is an empty string, while its database stays unset, so code that needs to know
  // whether there is one should test the database.
  EXPECT_FALSE(groups[0].database);
  EXPECT_EQ(groups[1].id, "a");
  EXPECT_EQ(groups[1].collections[0].name, "a");
  EXPECT_EQ(groups[2].collections[0].name, "B");  // plain byte order: upper case first
}

}  // namespace
}  // namespace orvel
