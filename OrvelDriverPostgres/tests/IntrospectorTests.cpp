/*
 * Runs PostgresIntrospector against a live server and compares its answers with a known set of
 * schemas, tables, routines and triggers. ensureFixture builds that set once and leaves it on the
 * server, marked by a comment on the schema, so later runs and parallel processes reuse it. Each
 * test then opens its own connection and takes an introspector from it. Since the objects are
 * shared, a test must not change them. The expected texts follow the server's own wording, such as
 * character varying(20) for varchar(20).
 */
#include <gtest/gtest.h>

#include "OrvelDriverPostgres/PostgresIntrospector.h"
#include "TestServer.h"

namespace orvel {
namespace {

using K = SchemaObjectKind;

// Run in this order: the drops clear what an earlier fixture left, parent precedes the child that
// references it, tables precede their views, and trg_fn precedes its trigger. The names with a
// space, a double quote or an apostrophe make missing quoting fail. The closing comment marks the
// set as complete; after an edit to these statements its text must change both here and in
// ensureFixture, or a server that already has the marker keeps the old objects.
const char* kFixture[] = {
    "DROP SCHEMA IF EXISTS dz_intro CASCADE",
    "DROP SCHEMA IF EXISTS \"dz intro'b\" CASCADE",
    "DROP TABLE IF EXISTS public.dz_intro_pub",
    "CREATE SCHEMA dz_intro",
    "CREATE SCHEMA \"dz intro'b\"",
    "CREATE TABLE dz_intro.parent (a integer NOT NULL, b varchar(20) NOT NULL, note text DEFAULT 'x', PRIMARY KEY (a, b))",
    "CREATE TABLE dz_intro.child (id serial PRIMARY KEY, pa integer, pb varchar(20), "
    "CONSTRAINT child_parent FOREIGN KEY (pa, pb) REFERENCES dz_intro.parent (a, b))",
    "CREATE INDEX child_pb_pa ON dz_intro.child (pb, pa)",
    "CREATE TABLE dz_intro.\"we\"\"ird'name\" (x integer)",
    "COMMENT ON TABLE dz_intro.\"we\"\"ird'name\" IS 'it''s weird'",
    "CREATE TABLE dz_intro.empty ()",
    "CREATE VIEW dz_intro.v_parent AS SELECT a, b FROM dz_intro.parent",
    "CREATE MATERIALIZED VIEW dz_intro.mv_child AS SELECT id FROM dz_intro.child",
    "CREATE FUNCTION dz_intro.add(x integer, y integer) RETURNS integer LANGUAGE sql AS 'SELECT x + y'",
    "CREATE FUNCTION dz_intro.add(x text, y text) RETURNS text LANGUAGE sql AS 'SELECT x || y'",
    "CREATE FUNCTION dz_intro.noargs() RETURNS integer LANGUAGE sql AS 'SELECT 1'",
    "CREATE PROCEDURE dz_intro.touch(p integer) LANGUAGE sql AS 'SELECT p'",
    "CREATE FUNCTION dz_intro.trg_fn() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END'",
    "CREATE TRIGGER trg_child BEFORE INSERT ON dz_intro.child FOR EACH ROW EXECUTE FUNCTION dz_intro.trg_fn()",
    "CREATE TABLE \"dz intro'b\".items (id bigint)",
    "CREATE TABLE public.dz_intro_pub (k integer PRIMARY KEY)",
    "INSERT INTO dz_intro.parent VALUES (1, 'one'), (2, 'two')",
    "ANALYZE dz_intro.parent",
    "COMMENT ON SCHEMA dz_intro IS 'fixture 1'",
};

// Test processes may run side by side: the first builds the fixture, the others wait for
// it under an advisory lock and find it made.
void ensureFixture() {
  auto admin = test::connect(test::plainConfig());
  // One transaction covers the whole build: the objects and their marker appear together at
  // COMMIT, and a statement that throws leaves nothing behind, because the server rolls back when
  // the connection ends.
  admin->queryAll("BEGIN");
  admin->queryAll("SELECT pg_advisory_xact_lock(727001)");
  // Read only once the lock is held, so a process that waited sees what the first one committed.
  // No row means no schema; a schema without a comment gives NULL, which also differs from the
  // marker and leads to a rebuild.
  auto marker = admin->queryAll("SELECT obj_description(oid, 'pg_namespace') FROM pg_namespace WHERE nspname = 'dz_intro'");
  if (marker.empty() || marker[0][0] != OrvelValue::text("fixture 1"))
    for (const char* sql : kFixture) admin->queryAll(sql);
  admin->queryAll("COMMIT");
}

class PostgresIntrospectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureFixture();
  }
  void SetUp() override {
    connection = test::connect(test::plainConfig());
    introspector = connection->introspector();
  }
  std::shared_ptr<PostgresDriverConnection> connection;
  std::shared_ptr<Introspector> introspector;
};

// Gives the message of the DriverError that `work` throws. If nothing is thrown, the placeholder
// text comes back, so the caller's comparison fails and shows why; an exception of another type
// passes through and fails the test.
std::string queryFailure(const std::function<void()>& work) {
  try {
    work();
  } catch (const DriverError& e) {
    EXPECT_EQ(e.kind(), DriverError::Kind::queryFailed);
    return e.message();
  }
  return "(no error)";
}

TEST_F(PostgresIntrospectorTest, Databases) {
  auto dbs = introspector->databases();
  std::vector<std::string> names;
  for (const auto& d : dbs) names.push_back(d.name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), test::requiredEnv("DIZUVAD_TEST_PG_DATABASE")), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "template1"), names.end());
}

TEST_F(PostgresIntrospectorTest, ObjectsOfOneSchemaInOrder) {
  const std::string s = "dz_intro";
  // Relations come grouped by kind: the materialized view, the tables, then the plain view, which
  // is why v_parent follows we"ird'name. Routines come next by name, functions and procedures
  // mixed, and the trigger is last. A routine's name includes its arguments, which tells the two
  // add functions apart. The sequence and the indexes of child are not listed as objects.
  const std::vector<SchemaObject> expected = {
      {K::view, "mv_child", s},          {K::table, "child", s},
      {K::table, "empty", s},            {K::table, "parent", s},
      {K::table, "we\"ird'name", s},     {K::view, "v_parent", s},
      {K::function, "add(x integer, y integer)", s}, {K::function, "add(x text, y text)", s},
      {K::function, "noargs()", s},      {K::procedure, "touch(IN p integer)", s},
      {K::function, "trg_fn()", s},      {K::trigger, "trg_child", s},
  };
  EXPECT_EQ(introspector->objects(s), expected);
  EXPECT_EQ(introspector->objects("dz intro'b"), (std::vector<SchemaObject>{{K::table, "items", "dz intro'b"}}));
  // The quotes are part of the schema name asked for: no schema is called that, so the list is
  // empty instead of holding every object.
  EXPECT_TRUE(introspector->objects("x' OR '1'='1").empty());
}

TEST_F(PostgresIntrospectorTest, ObjectsOfAllUserSchemas) {
  auto all = introspector->objects(std::nullopt);
  auto has = [&](const SchemaObject& o) { return std::find(all.begin(), all.end(), o) != all.end(); };
  EXPECT_TRUE(has({K::table, "items", "dz intro'b"}));
  EXPECT_TRUE(has({K::table, "dz_intro_pub", "public"}));
  EXPECT_TRUE(has({K::trigger, "trg_child", "dz_intro"}));
  // `database` holds the schema name here, and it must be set on every object even when no schema
  // was asked for.
  for (const auto& o : all)
    EXPECT_TRUE(*o.database != "pg_catalog" && *o.database != "information_schema" && *o.database != "pg_toast")
        << o.id();
}

TEST_F(PostgresIntrospectorTest, TableDetail) {
  const TableRef child{"dz_intro", "child"};
  auto detail = introspector->tableDetail(child);
  EXPECT_EQ(detail.ref, child);
  // The serial column reads back as what the server made of it, an integer that is not nullable
  // with a nextval default; the last flag marks a primary key column.
  EXPECT_EQ(detail.columns, (std::vector<ColumnInfo>{
                                {"id", "integer", false, "nextval('dz_intro.child_id_seq'::regclass)", true},
                                {"pa", "integer", true, std::nullopt, false},
                                {"pb", "character varying(20)", true, std::nullopt, false}}));
  EXPECT_EQ(detail.indexes, (std::vector<IndexInfo>{{"child_pb_pa", false, {"pb", "pa"}}, {"child_pkey", true, {"id"}}}));
  // The two-column key gives one entry per column pair, pa to a and pb to b.
  EXPECT_EQ(detail.foreignKeys, (std::vector<ForeignKeyInfo>{{"pa", "parent", "a", "dz_intro"}, {"pb", "parent", "b", "dz_intro"}}));

  auto weird = introspector->tableDetail({"dz_intro", "we\"ird'name"});
  EXPECT_EQ(weird.columns, (std::vector<ColumnInfo>{{"x", "integer", true, std::nullopt, false}}));

  const TableRef noSchema{std::nullopt, "dz_intro_pub"};
  auto pub = introspector->tableDetail(noSchema);
  EXPECT_EQ(pub.ref, noSchema);
  EXPECT_EQ(pub.indexes, (std::vector<IndexInfo>{{"dz_intro_pub_pkey", true, {"k"}}}));

  // Asked for alone, a missing table is an error; tableDetails skips it.
  EXPECT_EQ(queryFailure([&] { introspector->tableDetail({"dz_intro", "nope"}); }),
            "relation \"dz_intro.nope\" does not exist");
}

// Many tables read at once give exactly what each gives alone, in the order asked; a
// table that does not exist is left out instead of failing the others.
TEST_F(PostgresIntrospectorTest, TableDetailsOfManyTablesMatchEachTableAlone) {
  const std::vector<TableRef> existing{{"dz_intro", "parent"},      {"dz_intro", "child"},
                                       {"dz_intro", "we\"ird'name"}, {"dz_intro", "empty"},
                                       {std::nullopt, "dz_intro_pub"}, {"dz intro'b", "items"}};
  std::vector<TableRef> asked = existing;
  // The missing table goes into the middle, right after child, so a result matched by its place in
  // `asked` would be off by one from there on.
  asked.insert(asked.begin() + 2, TableRef{"dz_intro", "nope"});
  asked.push_back({"no such schema", "child"});

  auto details = introspector->tableDetails(asked);
  ASSERT_EQ(details.size(), existing.size());
  for (std::size_t i = 0; i < existing.size(); ++i) {
    auto alone = introspector->tableDetail(existing[i]);
    EXPECT_EQ(details[i].ref, existing[i]);
    EXPECT_EQ(details[i].columns, alone.columns) << existing[i].name;
    EXPECT_EQ(details[i].indexes, alone.indexes) << existing[i].name;
    EXPECT_EQ(details[i].foreignKeys, alone.foreignKeys) << existing[i].name;
  }
  // Equal answers could both be empty, so child must show its two key pairs. The table without
  // columns, at index 3, must still be listed because it exists.
  EXPECT_EQ(details[1].foreignKeys.size(), 2u);
  EXPECT_TRUE(details[3].columns.empty());
  EXPECT_TRUE(introspector->tableDetails({}).empty());
}

TEST_F(PostgresIntrospectorTest, TableStats) {
  auto parent = introspector->tableStats({"dz_intro", "parent"});
  // The ANALYZE in the fixture gives the server a row estimate for parent.
  ASSERT_TRUE(parent.estimatedRowCount);
  EXPECT_GE(*parent.estimatedRowCount, 0);
  ASSERT_TRUE(parent.sizeBytes);
  EXPECT_GT(*parent.sizeBytes, 0);
  EXPECT_FALSE(parent.comment);
  EXPECT_FALSE(parent.engine);

  EXPECT_EQ(introspector->tableStats({"dz_intro", "we\"ird'name"}).comment, "it's weird");
  EXPECT_FALSE(introspector->tableStats({"dz_intro", "v_parent"}).estimatedRowCount);
}

TEST_F(PostgresIntrospectorTest, TableDDL) {
  // Keys under the names the catalogue gives them, as it words them.
  EXPECT_EQ(introspector->ddl({K::table, "parent", "dz_intro"}),
            "CREATE TABLE \"dz_intro\".\"parent\" (\n"
            "    \"a\" integer NOT NULL,\n"
            "    \"b\" character varying(20) NOT NULL,\n"
            "    \"note\" text DEFAULT 'x'::text,\n"
            "    CONSTRAINT \"parent_pkey\" PRIMARY KEY (a, b)\n"
            ")");
  EXPECT_EQ(introspector->ddl({K::table, "we\"ird'name", "dz_intro"}),
            "CREATE TABLE \"dz_intro\".\"we\"\"ird'name\" (\n    \"x\" integer\n)");
  EXPECT_EQ(introspector->ddl({K::table, "empty", "dz_intro"}), "CREATE TABLE \"dz_intro\".\"empty\" (\n\n)");
  // Here the absent schema is written out as public, while tableDetail leaves it absent in the ref
  // it returns.
  EXPECT_EQ(introspector->ddl({K::table, "dz_intro_pub", std::nullopt}),
            "CREATE TABLE \"public\".\"dz_intro_pub\" (\n    \"k\" integer NOT NULL,\n"
            "    CONSTRAINT \"dz_intro_pub_pkey\" PRIMARY KEY (k)\n)");

  // A serial column's sequence comes first; the foreign key and the other index after.
  const std::string child = introspector->ddl({K::table, "child", "dz_intro"});
  // This order lets the script run from top to bottom: the column default needs the sequence, and
  // OWNED BY needs the table. The argument of nextval falls between two pieces and so is not
  // compared.
  const std::vector<std::string> pieces{
      "CREATE SEQUENCE \"dz_intro\".\"child_id_seq\" AS integer START WITH 1 INCREMENT BY 1 MINVALUE 1 "
      "MAXVALUE 2147483647 CACHE 1 NO CYCLE;\n",
      "CREATE TABLE \"dz_intro\".\"child\" (\n    \"id\" integer NOT NULL DEFAULT nextval(",
      "    CONSTRAINT \"child_pkey\" PRIMARY KEY (id)\n);\n",
      "ALTER SEQUENCE \"dz_intro\".\"child_id_seq\" OWNED BY \"dz_intro\".\"child\".\"id\";\n\n",
      "ALTER TABLE \"dz_intro\".\"child\" ADD CONSTRAINT \"child_parent\" FOREIGN KEY (pa, pb) REFERENCES "
      "dz_intro.parent(a, b);\n",
      "CREATE INDEX child_pb_pa ON dz_intro.child USING btree (pb, pa)"};
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    // Each search starts where the last piece ended, so the pieces must come in this order; the
    // ASSERT also keeps npos out of the sum below.
    const auto found = child.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\nin\n" << child;
    at = found + piece.size();
  }
  EXPECT_EQ(at, child.size()) << child;
  // A backup puts the foreign key, the index and the sequence's position after the rows.
  const auto script = introspector->backupScript({K::table, "child", "dz_intro"});
  // With the key already in place, child rows loaded before their parent rows would be rejected.
  EXPECT_EQ(script.create.find("FOREIGN KEY"), std::string::npos);
  EXPECT_NE(script.afterData.find("FOREIGN KEY"), std::string::npos);
  // Rows restored with their ids do not advance the sequence, so without setval the next default
  // id could repeat one of them. Only the start of the call is matched, as the rest holds the
  // position.
  EXPECT_NE(script.afterData.find("SELECT pg_catalog.setval('\"dz_intro\".\"child_id_seq\"'::regclass, "),
            std::string::npos)
      << script.afterData;
  EXPECT_EQ(script.rowsInto, (TableRef{"dz_intro", "child"}));
}

TEST_F(PostgresIntrospectorTest, ViewRoutineAndTriggerDDL) {
  for (const char* view : {"v_parent", "mv_child"}) {
    std::string definition(
        test::scalar(*connection, "SELECT pg_get_viewdef($1::regclass, true)", {std::string("dz_intro.") + view}).textValue());
    const bool materialized = std::string(view) == "mv_child";
    if (materialized) definition.pop_back();  // the server's closing semicolon, before WITH DATA
    EXPECT_EQ(introspector->ddl({K::view, view, "dz_intro"}),
              std::string(materialized ? "CREATE MATERIALIZED VIEW" : "CREATE VIEW") + " \"dz_intro\".\"" + view +
                  "\" AS\n" + definition + (materialized ? "\nWITH DATA" : ""));
  }

  const std::string intAdd = introspector->ddl({K::function, "add(x integer, y integer)", "dz_intro"});
  // rfind from position 0 tests only the start of the text, so the function body is not compared.
  EXPECT_EQ(intAdd.rfind("CREATE OR REPLACE FUNCTION dz_intro.add(x integer, y integer)\n", 0), 0u) << intAdd;
  const std::string bothAdds = introspector->ddl({K::function, "add", "dz_intro"});
  const std::string textAdd = introspector->ddl({K::function, "add(x text, y text)", "dz_intro"});
  // A bare name takes in both overloads, joined by an empty line in the order in which objects
  // lists them.
  EXPECT_EQ(bothAdds, intAdd + "\n\n" + textAdd);
  EXPECT_EQ(introspector->ddl({K::procedure, "touch(IN p integer)", "dz_intro"}).rfind(
                "CREATE OR REPLACE PROCEDURE dz_intro.touch(IN p integer)\n", 0),
            0u);

  EXPECT_EQ(introspector->ddl({K::trigger, "trg_child", "dz_intro"}),
            "CREATE TRIGGER trg_child BEFORE INSERT ON dz_intro.child FOR EACH ROW EXECUTE FUNCTION dz_intro.trg_fn();");

  EXPECT_EQ(queryFailure([&] { introspector->ddl({K::function, "missing()", "dz_intro"}); }),
            "Cannot fetch routine definition");
  EXPECT_EQ(queryFailure([&] { introspector->ddl({K::trigger, "missing", "dz_intro"}); }),
            "Cannot fetch trigger definition");
  // The fixture has add in dz_intro only, so the schema must limit the search.
  EXPECT_EQ(queryFailure([&] { introspector->ddl({K::function, "add", "dz intro'b"}); }),
            "Cannot fetch routine definition");
}

}  // namespace
}  // namespace orvel
