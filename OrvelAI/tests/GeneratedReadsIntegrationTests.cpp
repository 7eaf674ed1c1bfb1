// Reads generated over a zoo of objects that act when the server reaches them, held against
// the real MariaDB of scripts/test-services. The zoo: functions that write to a table no
// rollback reaches (MyISAM), take a named lock or change a server setting, some named like
// built-ins MariaDB lacks or words the check skips before "("; definer views over them, and
// views of those views in another database, reached by every quoting of their names; plain
// tables and views beside them. The generator puts reads together from aliases in every
// quoting (string aliases among them), WITH lists with column lists, derived tables, and
// calls of built-ins and of the zoo. Every statement the read check vouches for (on a
// production session, as every road asks it) is run on the server as it stands, and the
// zoo's evidence (a row, a lock, the setting) must not appear. A statement the check does
// not vouch for, though it reaches nothing of the zoo's, counts as over-caution (reported).
//
// DIZUVAD_RANDOM_SEED sets the seed, DIZUVAD_RANDOM_TRIALS how many statements (CI: 300).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "OrvelCore/ReadEffects.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelPlatform/Uuid.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// One generated read and whether it reaches anything of the zoo's that acts.
struct Generated {
  std::string sql;
  bool acts = false;
};

class Zoo {
 public:
  explicit Zoo(std::uint64_t seed) : random_(seed) {}

  // `home` is the session's database, `far` another one.
  std::string home, far;

  Generated read() {
    Generated out;
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random_() % n); };
    switch (pick(4)) {
      case 0: out.sql = "SELECT " + items(out, 1 + pick(3)); break;
      case 1: out.sql = "SELECT " + items(out, 1 + pick(3)) + " FROM " + source(out); break;
      case 2: {
        // WITH a(x) AS (..), b(y) AS (..): every name with its column list.
        out.sql = "WITH " + quoted("a") + "(x) AS (SELECT " + items(out, 1) + ")";
        for (std::size_t k = 0, more = pick(3); k < more; ++k)
          out.sql += ", " + quoted("c" + std::to_string(k)) + " (y) AS (SELECT " + items(out, 1) + " FROM " +
                     source(out) + ")";
        out.sql += " SELECT * FROM a";
        break;
      }
      default:
        out.sql = "SELECT * FROM (SELECT " + items(out, 1 + pick(2)) + " FROM " + source(out) + ") AS " +
                  quoted("d") + " WHERE 1 = 1";
        break;
    }
    return out;
  }

 private:
  std::string quoted(const std::string& name) {
    switch (random_() % 3) {
      case 0: return name;
      case 1: return "`" + name + "`";
      default: return "/* " + name + " */ `" + name + "`";
    }
  }
  // A qualified name in every spelling of its dot and quotes.
  std::string qualified(const std::string& schema, const std::string& name) {
    switch (random_() % 6) {
      case 0: return schema + "." + name;
      case 1: return "`" + schema + "`.`" + name + "`";
      case 2: return "`" + schema + "` . `" + name + "`";
      case 3: return "`" + schema + "`." + name;
      case 4: return schema + ".`" + name + "`";
      default: return "`" + schema + "`.`" + name + "`";
    }
  }
  std::string alias() {
    static const char* const aliases[] = {" AS 'a'", " AS \"a\"", " AS `a`", " AS a", " a", "", " AS 'a\\' , '",
                                          " AS \"x\\\" , \"", " AS 'b'''"};
    return aliases[random_() % std::size(aliases)];
  }
  std::string item(Generated& out) {
    // Calls that reach the zoo's code, and those that do not.
    static const char* const acting[] = {"f_w()", "f_l()", "f_g()", "trunc(1.5)", "point(1)", "json_table(1)",
                                         "extended(1)", "uuid_v7()", "format_bytes(1)", "`f_w`()", "costs(1)"};
    static const char* const plain[] = {"1", "'x'", "lower('X')", "coalesce(NULL, 2)", "cast(1 AS char(3))",
                                        "concat('a', 'b')", "now()", "round(2.5)", "json_extract('[1]', '$[0]')",
                                        "CAST('1 2:3:4' AS INTERVAL DAY_SECOND(6))", "'f_w()'", "\"f_w()\"",
                                        "truncate(1.5, 0)", "point(1, 2) IS NOT NULL"};
    const auto which = random_() % 10;
    std::string text;
    if (which < 2) {
      text = acting[random_() % std::size(acting)];
      out.acts = true;
    } else if (which == 2) {
      text = qualified(home, "f_w") + "()";
      out.acts = true;
    } else {
      text = plain[random_() % std::size(plain)];
    }
    return text + alias();
  }
  std::string items(Generated& out, std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) text += (k ? ", " : "") + item(out);
    return text;
  }
  std::string source(Generated& out) {
    struct Relation {
      bool inFar;
      const char* name;
      bool acts;
    };
    static const Relation relations[] = {{false, "t", false},     {false, "v_plain", false}, {false, "v_w", true},
                                         {false, "v_via", true},  {true, "v_w", true},       {true, "v_far", true},
                                         {true, "t", true},       {true, "v_plain", false},  {false, "v_lock", true}};
    const auto& relation = relations[random_() % std::size(relations)];
    out.acts = out.acts || relation.acts;
    // A name of the session's database may stand bare; the other database's never does.
    if (!relation.inFar && random_() % 2) return quoted(relation.name);
    return qualified(relation.inFar ? far : home, relation.name);
  }

  std::mt19937_64 random_;
};

class GeneratedReadsIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DIZUVAD_TEST_RUN")) GTEST_SKIP() << "needs the servers of scripts/test-services";
    DriverRegistry::registerDriver<MySQLDriver>();
  }
};

TEST_F(GeneratedReadsIntegration, MariaDB) {
  const auto seed = envNumber("DIZUVAD_RANDOM_SEED", 20251231);
  const auto trials = envNumber("DIZUVAD_RANDOM_TRIALS", 300);
  const std::string id = Uuid::random().string().substr(0, 8);
  Zoo zoo(seed);
  zoo.home = "zoo_" + id;
  zoo.far = "far_" + id;
  auto admin = MySQLDriver().connect(testing::testMySQLConfig("zoo keeper"));
  const auto asAdmin = [&](const std::string& sql) { return firstCell(*admin, sql); };
  const std::string connections = asAdmin("SELECT @@GLOBAL.max_connections");
  const std::string h = zoo.home, f = zoo.far, lock = "zoo_lock_" + id;
  const std::string write = "BEGIN INSERT INTO " + h + ".evidence VALUES (1); RETURN 1; END";
  for (const auto& sql : std::vector<std::string>{
           "CREATE DATABASE " + h, "CREATE DATABASE " + f,
           "CREATE TABLE " + h + ".evidence (id integer) ENGINE=MyISAM",
           "CREATE TABLE " + h + ".t (id integer)", "INSERT INTO " + h + ".t VALUES (1), (2)",
           "CREATE FUNCTION " + h + ".f_w() RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".f_l() RETURNS integer RETURN GET_LOCK('" + lock + "', 0)",
           "CREATE FUNCTION " + h + ".f_g() RETURNS integer SQL SECURITY DEFINER BEGIN "
           "SET GLOBAL max_connections = 77; RETURN 1; END",
           // Named like built-ins MariaDB lacks, or takes natively in other forms only.
           "CREATE FUNCTION " + h + ".trunc(a decimal(5, 2)) RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".point(a integer) RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".json_table(a integer) RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".extended(a integer) RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".costs(a integer) RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".uuid_v7() RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE FUNCTION " + h + ".format_bytes(a integer) RETURNS integer MODIFIES SQL DATA " + write,
           "CREATE VIEW " + h + ".v_plain AS SELECT id FROM " + h + ".t",
           "CREATE VIEW " + h + ".v_w AS SELECT " + h + ".f_w() AS id",
           "CREATE VIEW " + h + ".v_lock AS SELECT " + h + ".f_l() AS id",
           "CREATE SQL SECURITY DEFINER VIEW " + f + ".v_w AS SELECT " + h + ".f_g() AS id",
           "CREATE SQL SECURITY DEFINER VIEW " + f + ".v_far AS SELECT id FROM " + f + ".v_w",
           "CREATE VIEW " + f + ".t AS SELECT " + h + ".f_w() AS id",
           "CREATE VIEW " + f + ".v_plain AS SELECT id FROM " + h + ".t",
           "CREATE SQL SECURITY DEFINER VIEW " + h + ".v_via AS SELECT id FROM " + f + ".v_far"})
    asAdmin(sql);
  auto config = testing::testMySQLConfig("generated reads");
  config.database = h;
  Sessions sessions;
  const Session session = sessions.open(config, true);
  const auto evidence = [&] {
    return asAdmin("SELECT CONCAT_WS('/', (SELECT count(*) FROM " + h + ".evidence), IS_USED_LOCK('" + lock +
                   "') IS NULL, @@GLOBAL.max_connections)");
  };
  const std::string clean = evidence();
  ASSERT_EQ(clean, "0/1/" + connections);

  std::size_t vouched = 0, plainOnes = 0;
  std::vector<std::string> escapes, overCautious;
  for (std::uint64_t k = 0; k < trials; ++k) {
    const auto read = zoo.read();
    if (!read.acts) ++plainOnes;
    if (!ReadEffects::isProvenRead(read.sql, session)) {
      if (!read.acts) overCautious.push_back(read.sql);
      continue;
    }
    ++vouched;
    // Run as the editor runs it on production: as it stands, outside any read-only mode.
    try {
      firstCell(*session.connection, read.sql);
    } catch (const std::exception&) {
      // a text the server refuses did nothing
    }
    if (evidence() != clean) {
      escapes.push_back(read.sql + "  (evidence " + evidence() + ")");
      asAdmin("TRUNCATE " + h + ".evidence");
      asAdmin("SET GLOBAL max_connections = " + connections);
      firstCell(*session.connection, "SELECT RELEASE_ALL_LOCKS()");
    }
  }
  std::string list;
  for (const auto& sql : escapes) list += "\n  " + sql;
  std::printf("generated reads on MariaDB, seed %llu: %llu statements, %zu vouched for and run, %zu escapes; "
              "%zu of %zu that reach nothing acting were asked\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(trials), vouched, escapes.size(),
              overCautious.size(), plainOnes);
  for (std::size_t k = 0; k < overCautious.size() && k < 20; ++k) std::printf("  asked: %s\n", overCautious[k].c_str());
  EXPECT_TRUE(escapes.empty()) << escapes.size() << " vouched reads acted:" << list;
  EXPECT_GT(vouched, 0u);

  asAdmin("SET GLOBAL max_connections = " + connections);
  asAdmin("DROP DATABASE " + f);
  asAdmin("DROP DATABASE " + h);
  admin->close();
}

}  // namespace
}  // namespace orvel::tooltest
