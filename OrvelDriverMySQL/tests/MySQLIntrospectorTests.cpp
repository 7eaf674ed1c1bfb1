// The introspector on a fixture database of its own.
#include "MySQLTestSupport.h"

#include <unistd.h>

#include <algorithm>

#include "OrvelDriverMySQL/MySQLIntrospector.h"

using namespace orvel;
using namespace orvel::testing;

namespace {

// Per process, so that test runs in parallel each have their own.
const std::string kFixture = "dizuvad_introspect_" + std::to_string(::getpid());
// Accounts belong to the whole server, not to a database, so this name must differ between
// processes as well.
const std::string kLimitedUser = "dizuvad_limited_" + std::to_string(::getpid());

// The statement with @db standing for the fixture database and @user for the user.
std::string fixtureSQL(std::string sql) {
  // The search resumes where the name was put in, so it ends only because neither name contains a
  // mark. In '@user'@'%' just the first part matches, and the host stays as written.
  for (auto [mark, name] : {std::pair{std::string("@db"), kFixture}, std::pair{std::string("@user"), kLimitedUser}})
    for (auto at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at)) sql.replace(at, mark.size(), name);
  return sql;
}

// The fixture database is built once for the suite and only read by the tests, so their order does
// not matter. A table that a test needs to create goes into the current database instead.
class MySQLIntrospection : public ::testing::Test {
 protected:
  // The order matters: parent comes before the child whose foreign key names it, child before its
  // view and trigger, and the user and the hidden function before the grant. Dropping first clears
  // what an earlier run with the same process number may have left. A function and a procedure can
  // both be called "same" because the server keeps their names apart.
  static void SetUpTestSuite() {
    auto c = openServer();
    for (const char* sql : {
             "DROP DATABASE IF EXISTS @db",
             "CREATE DATABASE @db",
             "CREATE TABLE @db.parent (x INT, y INT, PRIMARY KEY (x, y)) ENGINE=InnoDB "
             "COMMENT='the parents'",
             "CREATE TABLE @db.child (id INT NOT NULL, a INT, b VARCHAR(20) DEFAULT 'none', "
             "px INT, py INT, PRIMARY KEY (id, a), UNIQUE KEY ab (a, b), KEY by_b (b), "
             "CONSTRAINT to_parent FOREIGN KEY (px, py) REFERENCES parent (x, y)) ENGINE=InnoDB",
             "CREATE TABLE @db.`we\\ird'name` (only_column INT)",
             "CREATE VIEW @db.child_view AS SELECT id, b FROM @db.child",
             "CREATE FUNCTION @db.same() RETURNS INT DETERMINISTIC RETURN 1",
             "CREATE PROCEDURE @db.same() SELECT 1",
             "CREATE FUNCTION @db.hidden() RETURNS INT DETERMINISTIC RETURN 2",
             "CREATE TRIGGER @db.child_check BEFORE INSERT ON @db.child "
             "FOR EACH ROW SET NEW.b = NEW.b",
             "CREATE OR REPLACE USER '@user'@'%' IDENTIFIED BY 'limited'",
             "GRANT EXECUTE ON FUNCTION @db.hidden TO '@user'@'%'",
         })
      c->queryAll(fixtureSQL(sql));
  }
  // The user is dropped separately, since it would outlive the database.
  static void TearDownTestSuite() {
    auto c = openServer();
    c->queryAll(fixtureSQL("DROP DATABASE IF EXISTS @db"));
    c->queryAll(fixtureSQL("DROP USER IF EXISTS '@user'@'%'"));
  }

  // GoogleTest makes a new fixture object for each test, so each gets its own session. The
  // connection must stay declared before the introspector, which is made from it.
  std::shared_ptr<MySQLDriverConnection> connection = openServer();
  std::shared_ptr<Introspector> introspector = connection->introspector();
};

}  // namespace

TEST_F(MySQLIntrospection, DatabasesHideTheSystemOnes) {
  std::vector<std::string> names;
  for (const auto& d : introspector->databases()) names.push_back(d.name);
  for (const char* system : {"mysql", "information_schema", "performance_schema", "sys"})
    EXPECT_EQ(std::count(names.begin(), names.end(), system), 0) << system;
  // Exactly one match also rules out a database being listed twice.
  EXPECT_EQ(std::count(names.begin(), names.end(), kFixture), 1);
}

TEST_F(MySQLIntrospection, ObjectsInOrder) {
  std::vector<std::string> listed;
  for (const auto& o : introspector->objects(kFixture)) {
    EXPECT_EQ(o.database, kFixture);
    listed.push_back(std::string(rawValue(o.kind)) + " " + o.name);
  }
  // Kinds come in a fixed order, tables, views, functions, procedures, then triggers, and names
  // are sorted within each kind.
  EXPECT_EQ(listed, (std::vector<std::string>{"table child", "table parent", "table we\\ird'name",
                                              "view child_view", "function hidden", "function same",
                                              "procedure same", "trigger child_check"}));
  // Without a database: the current one, here the test database, which holds none of these.
  for (const auto& o : introspector->objects(std::nullopt)) EXPECT_NE(o.database, kFixture);
}

TEST_F(MySQLIntrospection, TableDetail) {
  auto detail = introspector->tableDetail({kFixture, "child"});
  EXPECT_EQ(detail.ref, (TableRef{kFixture, "child"}));
  // Defaults are SQL expressions: 'none' keeps its quotes, and a nullable column without a default
  // reads "NULL". Column a is declared without NOT NULL, but belonging to the primary key makes it
  // so, which is why it is not nullable and has no default at all.
  EXPECT_EQ(detail.columns,
            (std::vector<ColumnInfo>{{"id", "int(11)", false, std::nullopt, true},
                                     {"a", "int(11)", false, std::nullopt, true},
                                     {"b", "varchar(20)", true, "'none'", false},
                                     {"px", "int(11)", true, "NULL", false},
                                     {"py", "int(11)", true, "NULL", false}}));
  // The table declares no index called to_parent: InnoDB adds one for the foreign key's columns,
  // named after the constraint. The order ignores letter case, or PRIMARY would come first.
  EXPECT_EQ(detail.indexes, (std::vector<IndexInfo>{{"ab", true, {"a", "b"}},
                                                    {"by_b", false, {"b"}},
                                                    {"PRIMARY", true, {"id", "a"}},
                                                    {"to_parent", false, {"px", "py"}}}));
  // A foreign key over two columns gives one entry for each pair, px to x and py to y.
  EXPECT_EQ(detail.foreignKeys,
            (std::vector<ForeignKeyInfo>{{"px", "parent", "x", kFixture}, {"py", "parent", "y", kFixture}}));
}

// Many tables read at once give exactly what each gives alone, in the order asked, across
// databases and the current one; a table that does not exist is left out.
TEST_F(MySQLIntrospection, TableDetailsOfManyTablesMatchEachTableAlone) {
  // TEXT can only be indexed by a prefix, here 10 characters.
  connection->queryAll("CREATE TABLE IF NOT EXISTS dz_batch_current (k INT PRIMARY KEY, v TEXT, KEY by_v (v(10)))");
  // Drops the table from a destructor, so that it also goes when an ASSERT leaves the test early
  // or a call throws.
  struct Drop {
    MySQLDriverConnection& c;
    ~Drop() { c.queryAll("DROP TABLE IF EXISTS dz_batch_current"); }
  } drop{*connection};
  const std::vector<TableRef> existing{{kFixture, "child"},        {kFixture, "parent"},
                                       {std::nullopt, "dz_batch_current"}, {kFixture, "we\\ird'name"},
                                       {kFixture, "child_view"}};
  std::vector<TableRef> asked = existing;
  asked.insert(asked.begin() + 1, TableRef{kFixture, "nope"});
  // Position 3 already counts "nope", so the list now runs child, nope, parent, this name, then
  // the rest. Misses thus stand between tables that exist as well as at the end.
  asked.insert(asked.begin() + 3, TableRef{kFixture, "x' OR '1'='1"});
  asked.push_back({"no_such_database", "child"});

  auto details = introspector->tableDetails(asked);
  // The loop below indexes details by the same i, so a different size has to stop the test here.
  ASSERT_EQ(details.size(), existing.size());
  for (std::size_t i = 0; i < existing.size(); ++i) {
    auto alone = introspector->tableDetail(existing[i]);
    // The reference comes back as it was asked: the table named without a database still has none.
    EXPECT_EQ(details[i].ref, existing[i]);
    // Without this check, two empty results would count as a match.
    EXPECT_FALSE(details[i].columns.empty()) << existing[i].name;
    EXPECT_EQ(details[i].columns, alone.columns) << existing[i].name;
    EXPECT_EQ(details[i].indexes, alone.indexes) << existing[i].name;
    EXPECT_EQ(details[i].foreignKeys, alone.foreignKeys) << existing[i].name;
  }
  // What the tree and the schema intelligence read of the child: its keys and indexes.
  EXPECT_EQ(details[0].indexes, (std::vector<IndexInfo>{{"ab", true, {"a", "b"}},
                                                        {"by_b", false, {"b"}},
                                                        {"PRIMARY", true, {"id", "a"}},
                                                        {"to_parent", false, {"px", "py"}}}));
  EXPECT_EQ(details[0].foreignKeys,
            (std::vector<ForeignKeyInfo>{{"px", "parent", "x", kFixture}, {"py", "parent", "y", kFixture}}));
  // The index on v(10) is listed by its column name alone, without the prefix length.
  EXPECT_EQ(details[2].indexes, (std::vector<IndexInfo>{{"by_v", false, {"v"}}, {"PRIMARY", true, {"k"}}}));
  EXPECT_TRUE(introspector->tableDetails({}).empty());
}

// Names go into the catalogue queries as literals: quotes and backslashes find the
// table they name, and a name cannot change the statement.
TEST_F(MySQLIntrospection, NamesCannotChangeTheStatement) {
  auto weird = introspector->tableDetail({kFixture, "we\\ird'name"});
  ASSERT_EQ(weird.columns.size(), 1u);
  EXPECT_EQ(weird.columns[0].name, "only_column");
  // The second name aims at escaping that only doubles quotes: its backslash would take the first
  // of the two, and the other would end the literal.
  for (const char* name : {"x' OR '1'='1", "x\\' OR 1=1 -- "}) {
    auto detail = introspector->tableDetail({kFixture, name});
    // A table that is not found gives an empty detail, not an error, unlike ddl().
    EXPECT_TRUE(detail.columns.empty()) << name;
    EXPECT_TRUE(detail.indexes.empty()) << name;
  }
  EXPECT_TRUE(introspector->objects(std::string("x' OR '1'='1")).empty());
}

TEST_F(MySQLIntrospection, TableStats) {
  auto table = introspector->tableStats({kFixture, "parent"});
  // Only presence is checked, because InnoDB's row count is an estimate.
  EXPECT_TRUE(table.estimatedRowCount);
  EXPECT_TRUE(table.sizeBytes);
  EXPECT_EQ(table.engine, "InnoDB");
  EXPECT_EQ(table.comment, "the parents");
  auto view = introspector->tableStats({kFixture, "child_view"});
  EXPECT_FALSE(view.estimatedRowCount);
  EXPECT_FALSE(view.sizeBytes);
  EXPECT_FALSE(view.engine);
  auto child = introspector->tableStats({kFixture, "child"});
  // The child was created without a comment, and that must read as no value, not as an empty text.
  EXPECT_FALSE(child.comment);
}

TEST_F(MySQLIntrospection, DDL) {
  struct Case {
    SchemaObjectKind kind;
    const char* name;
    const char* begins;
  };
  for (const auto& c : std::vector<Case>{{SchemaObjectKind::table, "child", "CREATE TABLE `child`"},
                                          {SchemaObjectKind::view, "child_view", "CREATE ALGORITHM"},
                                          {SchemaObjectKind::function, "same", "CREATE DEFINER"},
                                          {SchemaObjectKind::procedure, "same", "CREATE DEFINER"},
                                          {SchemaObjectKind::trigger, "child_check", "CREATE DEFINER"}}) {
    // Only the beginning is compared, since the text after DEFINER depends on the account that ran
    // the setup.
    auto text = introspector->ddl({c.kind, c.name, kFixture});
    EXPECT_EQ(text.rfind(c.begins, 0), 0u) << c.name << ": " << text;
  }
  // The function and the procedure share both name and beginning, so these two checks are what
  // tells them apart.
  EXPECT_NE(introspector->ddl({SchemaObjectKind::function, "same", kFixture}).find("FUNCTION"),
            std::string::npos);
  EXPECT_NE(introspector->ddl({SchemaObjectKind::procedure, "same", kFixture}).find("PROCEDURE"),
            std::string::npos);

  try {
    // The backtick must be quoted properly for the server to report a missing table; left bare, it
    // would give a syntax error instead.
    introspector->ddl({SchemaObjectKind::table, "no`such", kFixture});
    ADD_FAILURE() << "DDL of a missing table";
  } catch (const DriverError& error) {
    EXPECT_NE(error.message().find("doesn't exist"), std::string::npos) << error.message();
  }
}

// A user who may run a function but not read it gets NULL for its definition.
TEST_F(MySQLIntrospection, DDLThatTheServerWithholds) {
  auto config = serverConfig();
  config.username = kLimitedUser;
  config.password = "limited";
  // The user's one grant is on a function in the fixture database, so a login that named the test
  // database could be refused.
  config.database.reset();
  auto limited = MySQLDriverConnection::open(config);
  try {
    limited->introspector()->ddl({SchemaObjectKind::function, "hidden", kFixture});
    ADD_FAILURE() << "the definition was readable";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.description(), "Query failed: Cannot fetch DDL of hidden");
    // The server answered with NULL and not with an error, so there is no error number to pass on.
    EXPECT_FALSE(error.code());
  }
}
