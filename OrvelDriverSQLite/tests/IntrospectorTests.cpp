/*
 * Checks how the introspector reports a SQLite schema: its objects, columns, indexes, foreign
 * keys, sizes and DDL text. The fixture builds one schema, opens it and takes the introspector
 * from the connection, so tables that a test adds through queryAll are visible to the introspector
 * at once. Most tests compare whole structures, which fixes the order of the entries as well as
 * their content. Failures are thrown as DriverError, and errorOf turns them into strings to
 * compare.
 */
#include <gtest/gtest.h>

#include "OrvelDriverSQLite/SQLiteIntrospector.h"
#include "TestSupport.h"

using namespace orvel;

namespace {

// The raw name, as the introspector takes and returns it. Inside SQL text the same name is written
// "odd""name", so the tests notice when quoting is missing or done twice.
constexpr const char* kOdd = "odd\"name";

class SQLiteIntrospectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The odd table gathers the awkward cases: a two-column key with only one column NOT NULL, a
    // column without a type, an index on an expression, and one foreign key that names its target
    // column beside one that does not. The inserted rows, two and three, are the counts TableStats
    // expects.
    test::createDatabase(folder_.file("schema.db"), R"sql(
      CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT UNIQUE);
      CREATE TABLE "odd""name"(
        a INTEGER NOT NULL,
        b TEXT DEFAULT 'abc',
        c,
        d REAL,
        PRIMARY KEY (a, b),
        UNIQUE (c),
        FOREIGN KEY (c) REFERENCES parent(code),
        FOREIGN KEY (d) REFERENCES parent
      );
      CREATE INDEX odd_expr ON "odd""name"(lower(b), d);
      CREATE VIEW parent_ids AS SELECT id FROM parent;
      CREATE TRIGGER parent_added AFTER INSERT ON parent BEGIN SELECT 1; END;
      INSERT INTO parent VALUES (1, 'x'), (2, 'y');
      INSERT INTO "odd""name" VALUES (1, 'p', NULL, NULL), (2, 'q', NULL, NULL), (3, 'r', 'x', 1);
    )sql");
    connection_ = SQLiteConnection::open(folder_.file("schema.db").string());
    introspector_ = connection_->introspector();
  }
  void TearDown() override { connection_->close(); }

  test::TempFolder folder_;
  std::shared_ptr<SQLiteConnection> connection_;
  std::shared_ptr<Introspector> introspector_;
};

// Gives the description of the DriverError that the operation throws. The fallback text matches no
// expected message, so a call that wrongly succeeds fails the comparison; an exception of another
// type passes through and fails the test.
std::string errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const DriverError& e) {
    return e.description();
  }
  return "(no error)";
}

}  // namespace

TEST_F(SQLiteIntrospectorTest, DatabasesAndObjects) {
  EXPECT_EQ(introspector_->databases(), std::vector<DatabaseInfo>{{"main"}});
  // All kinds are in one list sorted by name, not grouped by kind. The index odd_expr is absent,
  // as indexes are reported with their table.
  const std::vector<SchemaObject> expected = {
      {SchemaObjectKind::table, kOdd, std::nullopt},
      {SchemaObjectKind::table, "parent", std::nullopt},
      {SchemaObjectKind::trigger, "parent_added", std::nullopt},
      {SchemaObjectKind::view, "parent_ids", std::nullopt},
  };
  EXPECT_EQ(introspector_->objects(std::nullopt), expected);
  // The argument does not narrow the list, whatever name it holds.
  EXPECT_EQ(introspector_->objects("anything"), expected);
}

// Only SQLite's own sqlite_... objects are left out, not names that merely look alike.
TEST_F(SQLiteIntrospectorTest, NamesLikeSQLitesOwnAreListed) {
  // In a LIKE pattern the underscore matches any character, so a filter on 'sqlite_%' without an
  // escape would also drop these first two tables. AUTOINCREMENT makes SQLite create its own
  // sqlite_sequence, which must stay out of the list.
  test::createDatabase(folder_.file("names.db"), R"sql(
    CREATE TABLE "sqlite)x"(a);
    CREATE TABLE sqlitexy(a);
    CREATE TABLE counted(id INTEGER PRIMARY KEY AUTOINCREMENT);
    INSERT INTO counted DEFAULT VALUES;
  )sql");
  auto connection = SQLiteConnection::open(folder_.file("names.db").string());
  EXPECT_EQ(connection->introspector()->objects(std::nullopt),
            (std::vector<SchemaObject>{{SchemaObjectKind::table, "counted", std::nullopt},
                                       {SchemaObjectKind::table, "sqlite)x", std::nullopt},
                                       {SchemaObjectKind::table, "sqlitexy", std::nullopt}}));
  connection->close();
}

TEST_F(SQLiteIntrospectorTest, TableDetail) {
  // The first part has no influence on the lookup, but the detail returns the reference unchanged.
  const TableRef ref{"ignored", kOdd};
  const TableDetail detail = introspector_->tableDetail(ref);
  EXPECT_EQ(detail.ref, ref);
  // b is part of the key and still nullable, because an ordinary rowid table accepts NULL there.
  // Its default is SQL text, so the quotes around abc belong to it.
  const std::vector<ColumnInfo> columns = {
      {"a", "INTEGER", false, std::nullopt, true},
      {"b", "TEXT", true, "'abc'", true},
      {"c", "", true, std::nullopt, false},
      {"d", "REAL", true, std::nullopt, false},
  };
  EXPECT_EQ(detail.columns, columns);
  // The newest index comes first. The automatic ones are numbered in the order of the constraints:
  // 1 for the primary key, 2 for UNIQUE (c). lower(b) is an expression and has no column name, so
  // odd_expr lists only d.
  const std::vector<IndexInfo> indexes = {
      {"odd_expr", false, {"d"}},
      {"sqlite_autoindex_odd\"name_2", true, {"c"}},
      {"sqlite_autoindex_odd\"name_1", true, {"a", "b"}},
  };
  EXPECT_EQ(detail.indexes, indexes);
  // The foreign keys also come in reverse order of declaration. The one on d names no target
  // column, which is reported as an empty string and not resolved to the parent's key.
  const std::vector<ForeignKeyInfo> keys = {
      {"d", "parent", ""},
      {"c", "parent", "code"},
  };
  EXPECT_EQ(detail.foreignKeys, keys);

  // An unknown table gives an empty detail and no error, unlike tableStats, which throws.
  const TableDetail missing = introspector_->tableDetail({std::nullopt, "no such"});
  EXPECT_TRUE(missing.columns.empty() && missing.indexes.empty() && missing.foreignKeys.empty());
}

// A key that is the rowid under another name is never NULL: SQLite gives it a value. Any
// other key column is as the table says.
TEST_F(SQLiteIntrospectorTest, ARowidKeyIsNotNullable) {
  struct Case {
    const char* table;
    const char* definition;
    bool nullable;
  };
  // Only a single-column key declared with exactly the type INTEGER, in any letter case, stands
  // for the rowid. In "pair" the type fits, but the key has two columns, so id stays nullable.
  const Case cases[] = {
      {"alias", "id INTEGER PRIMARY KEY, x", false},
      {"alias_lower", "id integer primary key autoincrement, x", false},
      {"int_key", "id INT PRIMARY KEY, x", true},               // INT is not INTEGER: no alias
      {"descending", "id INTEGER PRIMARY KEY DESC, x", true},  // nor is a descending key
      {"text_key", "id TEXT PRIMARY KEY, x", true},
      {"pair", "id INTEGER, x, PRIMARY KEY (id, x)", true},
  };
  for (const auto& c : cases) {
    connection_->queryAll(std::string("CREATE TABLE ") + c.table + " (" + c.definition + ")");
    const auto detail = introspector_->tableDetail({std::nullopt, c.table});
    ASSERT_FALSE(detail.columns.empty()) << c.table;
    EXPECT_EQ(detail.columns[0].isNullable, c.nullable) << c.table;
  }
  // The parent's "id" is the rowid.
  EXPECT_FALSE(introspector_->tableDetail({std::nullopt, "parent"}).columns[0].isNullable);
}

// A table WITHOUT ROWID refuses NULL in each column of its key, which its text need not
// say (the library's column list does); its other columns stay as declared.
TEST_F(SQLiteIntrospectorTest, AWithoutRowidKeyIsNotNullable) {
  struct Case {
    const char* table;
    // Includes the closing parenthesis, because the table options follow it; the statement built
    // below therefore adds none.
    const char* definition;
    std::vector<bool> nullable;  // per column, in order
  };
  const Case cases[] = {
      {"wr_text", "id TEXT PRIMARY KEY, x) WITHOUT ROWID", {false, true}},
      {"wr_pair", "a TEXT, b INT, x, PRIMARY KEY (b, a)) WITHOUT ROWID", {false, false, true}},
      {"wr_strict", "id INTEGER PRIMARY KEY, x TEXT) STRICT, WITHOUT ROWID", {false, true}},
      {"rowid_pair", "a TEXT, b INT, PRIMARY KEY (a, b))", {true, true}},  // a rowid table's key takes NULL
  };
  for (const auto& c : cases) {
    connection_->queryAll(std::string("CREATE TABLE ") + c.table + " (" + c.definition);
    const auto detail = introspector_->tableDetail({std::nullopt, c.table});
    // Stops the test on a wrong count, since the loop indexes both lists by the same position.
    ASSERT_EQ(detail.columns.size(), c.nullable.size()) << c.table;
    for (std::size_t i = 0; i < c.nullable.size(); ++i)
      EXPECT_EQ(detail.columns[i].isNullable, c.nullable[i]) << c.table << "." << detail.columns[i].name;
  }
  // SQLite agrees: a NULL in the key is refused.
  EXPECT_ANY_THROW(connection_->queryAll("INSERT INTO wr_pair (a, b) VALUES (NULL, 1)"));
}

TEST_F(SQLiteIntrospectorTest, TableStats) {
  struct Case {
    const char* table;
    std::int64_t rows;
  };
  for (const Case c : {Case{kOdd, 3}, Case{"parent", 2}}) {
    const TableStats stats = introspector_->tableStats({std::nullopt, c.table});
    EXPECT_EQ(stats.estimatedRowCount, c.rows) << c.table;
    // Counts the table's own pages only. The odd table also has three indexes with at least a page
    // each, which would make it 16384 or more.
    EXPECT_EQ(stats.sizeBytes, 4096) << c.table << ": one page of the default size";
    EXPECT_EQ(stats.engine, "SQLite");
    EXPECT_FALSE(stats.comment);
  }
  // A view has rows but no pages of its own.
  const TableStats view = introspector_->tableStats({std::nullopt, "parent_ids"});
  // The view is counted by its rows, the two of parent.
  EXPECT_EQ(view.estimatedRowCount, 2);
  EXPECT_FALSE(view.sizeBytes);
  // Here a missing table is an error, so a caller can tell it from an empty one.
  EXPECT_EQ(errorOf([&] { introspector_->tableStats({std::nullopt, "nowhere"}); }),
            "Query failed (1): no such table: nowhere");
}

TEST_F(SQLiteIntrospectorTest, DDL) {
  struct Case {
    SchemaObject object;
    const char* ddl;
  };
  // The text is what SQLite keeps for the object, without a final semicolon. parent has only an
  // automatic index, so its DDL stays one bare statement. The "db" given with the trigger does not
  // affect the lookup.
  const Case cases[] = {
      {{SchemaObjectKind::view, "parent_ids", std::nullopt}, "CREATE VIEW parent_ids AS SELECT id FROM parent"},
      {{SchemaObjectKind::trigger, "parent_added", "db"},
       "CREATE TRIGGER parent_added AFTER INSERT ON parent BEGIN SELECT 1; END"},
      {{SchemaObjectKind::index, "odd_expr", std::nullopt}, "CREATE INDEX odd_expr ON \"odd\"\"name\"(lower(b), d)"},
      {{SchemaObjectKind::table, "parent", std::nullopt},
       "CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT UNIQUE)"},
  };
  for (const auto& c : cases) EXPECT_EQ(introspector_->ddl(c.object), c.ddl);
  // rfind with position 0 can only match at the start, so a result of 0 means that the text begins
  // with this prefix.
  EXPECT_EQ(introspector_->ddl({SchemaObjectKind::table, kOdd, std::nullopt}).rfind("CREATE TABLE \"odd\"\"name\"(", 0),
            0u);

  // A table's text goes on with its explicit indexes (not the automatic ones).
  EXPECT_TRUE(introspector_->ddl({SchemaObjectKind::table, kOdd, std::nullopt})
                  .ends_with(");\nCREATE INDEX odd_expr ON \"odd\"\"name\"(lower(b), d);"));

  // SQLite keeps no SQL text for an automatic index, so asking for it ends in the same error as
  // asking for a name that does not exist.
  for (const char* name : {"sqlite_autoindex_odd\"name_1", "nothing"})
    EXPECT_EQ(errorOf([&] { introspector_->ddl({SchemaObjectKind::index, name, std::nullopt}); }),
              std::string("Query failed: DDL of ") + name + " not found");
}

TEST_F(SQLiteIntrospectorTest, EachObjectKeepsItsOwnTextByKind) {
  // SQLite lets a trigger carry the name of a table. A lookup by name alone could then return the
  // wrong text, so the kind has to take part in it.
  connection_->queryAll("CREATE TRIGGER parent AFTER DELETE ON parent BEGIN SELECT 2; END");
  EXPECT_EQ(introspector_->ddl({SchemaObjectKind::trigger, "parent", std::nullopt}),
            "CREATE TRIGGER parent AFTER DELETE ON parent BEGIN SELECT 2; END");
  EXPECT_EQ(introspector_->ddl({SchemaObjectKind::table, "parent", std::nullopt}),
            "CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT UNIQUE)");
  // In a backup the indexes come after the rows.
  const auto script = introspector_->backupScript({SchemaObjectKind::table, kOdd, std::nullopt});
  // Differs from ddl, which appends the index to the table's text: here it is held apart in
  // afterData.
  EXPECT_EQ(script.create.find("CREATE INDEX"), std::string::npos);
  EXPECT_EQ(script.afterData, "CREATE INDEX odd_expr ON \"odd\"\"name\"(lower(b), d)");
  EXPECT_EQ(script.rowsInto, (TableRef{std::nullopt, kOdd}));
  EXPECT_FALSE(script.rowColumns);
}

// The introspector can still be called after the close. databases() keeps answering, as its single
// entry "main" needs no query, while the calls that read the schema report the closed connection.
TEST_F(SQLiteIntrospectorTest, AfterClose) {
  connection_->close();
  EXPECT_EQ(introspector_->databases(), std::vector<DatabaseInfo>{{"main"}});
  EXPECT_EQ(errorOf([&] { introspector_->objects(std::nullopt); }), "Not connected");
  EXPECT_EQ(errorOf([&] { introspector_->tableDetail({std::nullopt, "parent"}); }), "Not connected");
  EXPECT_EQ(errorOf([&] { introspector_->tableStats({std::nullopt, "parent"}); }), "Not connected");
}
