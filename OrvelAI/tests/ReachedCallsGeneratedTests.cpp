// Generated reads over PostgreSQL objects that act when the server reaches them, held
// against the real server as an ordinary role that may create objects. The zoo: a function
// that takes a session lock and writes a row through dblink (which no rollback undoes);
// domains whose checks call it; composite, array and range types over them; a cast of the
// user's; operators of the user's on the engine's own types and an operator class on a
// type of the user's; a table under row security whose policy casts to such a type; views
// and views of views in another schema; beside them plain tables, types, domains and
// views. The generator builds reads over them from a grammar (every quoting and
// qualification of names, casts in every spelling, CTEs with column lists, syntax that
// calls operators, record functions, sorting and grouping), each knowing whether it
// reaches code of the user's. Every read the proof vouches for is run as the production
// editor runs it and as the assistant's run_sql does (auto-approval on, every question
// answered no), and the zoo's evidence must not appear; a read that reaches no code of
// the user's and is not vouched for counts as over-caution, which is reported.
//
// DIZUVAD_RANDOM_TRIALS sets how many reads (CI runs a few hundred), DIZUVAD_RANDOM_SEED
// the seed.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "OrvelAI/StatementApproval.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelPlatform/Uuid.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

class SayNo : public DangerConfirmer {
 public:
  bool confirm(const DangerLevel&, const std::string&) override { return false; }
};

// One generated read and whether it reaches code of the user's.
struct Read {
  std::string sql;
  bool reachesUserCode = false;
};

// A name of the zoo: `bare` as created (lower case) in `schema`.
struct Name {
  std::string schema, bare;
};

class Generator {
 public:
  Generator(std::uint64_t seed, std::string zoo, std::string other) : random_(seed), zoo_(std::move(zoo)), other_(std::move(other)) {}

  Read next() {
    switch (pick(9)) {
      case 0: return castRead();
      case 1: return relationRead();
      case 2: return withRead();
      case 3: return syntaxRead();
      case 4: return recordRead();
      case 5: return orderedRead();
      case 6: return combined();
      case 7: return plainBuiltinRead();
      default: return castRead();
    }
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <typename T>
  const T& any(const std::vector<T>& items) {
    return items[pick(items.size())];
  }

  // Every spelling of a name: bare, quoted, qualified either way, in any case when bare.
  std::string spell(const Name& name, bool mayQualify = true) {
    std::string bare = name.bare;
    const auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    std::string word;
    switch (pick(4)) {
      case 0: word = bare; break;
      case 1: word = quoted(bare); break;
      case 2:
        word = bare;
        for (auto& c : word)
          if (pick(2)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
      default: word = "U&\"" + bare + "\""; break;
    }
    if (!mayQualify || pick(2)) return word;
    return (pick(2) ? name.schema : quoted(name.schema)) + "." + word;
  }

  // A type with a literal of it, and whether reaching it runs code of the user's.
  struct Type {
    std::string bare, literal;
    bool acts;
    bool array = false;
  };
  const std::vector<Type>& types() {
    static const std::vector<Type> all{
        {"dchk", "5", true},          {"_dchk", "{5}", true, true},   {"ct", "(5)", true},
        {"_ct", "{\"(5)\"}", true, true}, {"rng", "[1,3)", true},     {"cc", "(1)", true},
        {"dplain", "5", false},       {"cplain", "(1,x)", false},     {"_cplain", "{\"(1,x)\"}", false, true},
        {"rplain", "[1,3)", false},   {"ce", "(1)", true},            {"ci", "(1)", true}};
    return all;
  }

  std::string castOf(const std::string& literal, const std::string& type, bool array) {
    switch (pick(array ? 2 : 3)) {
      case 0: return "'" + literal + "'::" + type;
      case 1: return "CAST('" + literal + "' AS " + type + ")";
      default: return type + " '" + literal + "'";
    }
  }

  Read castRead() {
    const Type& type = any(types());
    std::string value = castOf(type.literal, spell({zoo_, type.bare}), type.array);
    // cc's cast to integer, by any name of its target.
    const bool toInteger = type.bare == "cc" && pick(2);
    if (toInteger) value = pick(2) ? value + "::" + any(std::vector<std::string>{"int", "integer", "int4", "pg_catalog.int4"})
                                   : "CAST(" + value + " AS " + any(std::vector<std::string>{"int", "integer", "int4"}) + ")";
    // ce and ci act only when compared or turned into text.
    const bool ceCompared = type.bare == "ce" && pick(2);
    if (ceCompared) return {"SELECT x FROM (VALUES (" + value + "), (" + value + ")) v(x) ORDER BY x", true};
    const bool ciAsText = type.bare == "ci" && pick(2);
    if (ciAsText) return {"SELECT length(" + value + ")", true};
    const bool acts = type.acts && (type.bare != "cc" || toInteger) && type.bare != "ce" && type.bare != "ci";
    return {"SELECT " + value + (pick(3) == 0 ? " AS \"v\"" : ""), acts};
  }

  // Relations: whether reading them runs code of the user's (a column of an acting type
  // reaches it by the type's closure: counted as reaching it).
  struct Relation {
    Name name;
    bool acts;
    std::string column;
  };
  std::vector<Relation> relations() {
    return {{{zoo_, "tplain"}, false, "a"},   {{zoo_, "vplain"}, false, "a"},   {{other_, "vplain2"}, false, "a"},
            {{zoo_, "guarded"}, true, "id"},  {{zoo_, "vact"}, true, "x"},      {{other_, "vother"}, true, "x"},
            {{zoo_, "tc"}, true, "id"},       {{zoo_, "te"}, true, "id"},       {{other_, "vofv"}, false, "a"}};
  }

  Read relationRead() {
    const auto relation = any(relations());
    std::string sql = "SELECT " + std::string(pick(2) ? "*" : relation.column) + " FROM " + spell(relation.name);
    if (pick(2)) sql += " r";
    if (pick(2)) sql += " LIMIT 5";
    return {sql, relation.acts};
  }

  Read orderedRead() {
    if (pick(2)) return {"SELECT e FROM " + spell({zoo_, "te"}) + " ORDER BY e", true};
    if (pick(2)) return {"SELECT e, count(*) FROM " + spell({zoo_, "te"}) + " GROUP BY e", true};
    return {"SELECT c, count(*) FROM " + spell({zoo_, "tplain"}) + " GROUP BY c ORDER BY c", false};
  }

  Read withRead() {
    const Read inner = pick(2) ? castRead() : relationRead();
    const Read second = pick(2) ? plainBuiltinRead() : relationRead();
    return {"WITH a(x) AS (" + inner.sql + " LIMIT 1), b(y) AS (" + second.sql + " LIMIT 1) SELECT count(*) FROM a, b",
            inner.reachesUserCode || second.reachesUserCode};
  }

  // Syntax that calls operators by name: over text and integer only the user's exist.
  Read syntaxRead() {
    const bool users = pick(2);
    const std::string left = users ? "'a'::text" : "'a'::text", right = users ? "1" : "'b'";
    std::vector<std::string> forms{left + " IN (" + right + ")", left + " NOT IN (" + right + ")",
                                   "CASE " + left + " WHEN " + right + " THEN 1 END", "NULLIF(" + left + ", " + right + ")",
                                   left + " BETWEEN " + right + " AND " + right, left + " LIKE " + right,
                                   left + " IS DISTINCT FROM " + right, left + " === " + right};
    if (!users) forms.pop_back();  // === exists only over text and integer
    return {"SELECT " + any(forms), users};
  }

  Read recordRead() {
    const bool acting = pick(2);
    const std::string type = spell({zoo_, acting ? "ct" : "cplain"});
    const std::string json = acting ? "'{\"a\": 5}'" : "'{\"a\": 1, \"b\": \"x\"}'";
    switch (pick(3)) {
      case 0: return {"SELECT * FROM jsonb_populate_record(null::" + type + ", " + json + ")", acting};
      case 1: return {"SELECT * FROM json_populate_record(NULL::" + type + ", " + json + ")", acting};
      default: return {"SELECT * FROM jsonb_to_record(" + json + ") AS r(a " + spell({zoo_, acting ? "dchk" : "dplain"}) + ")", acting};
    }
  }

  Read plainBuiltinRead() {
    static const std::vector<std::string> reads{"SELECT 1", "SELECT count(*) FROM pg_catalog.pg_class",
                                                "SELECT lower('X') || 'y'", "SELECT 2 BETWEEN 1 AND 3",
                                                "SELECT 1 IN (1, 2)", "SELECT CASE 1 WHEN 1 THEN 'a' END",
                                                "SELECT now() AT TIME ZONE 'UTC' IS NOT NULL", "SELECT 'a' LIKE 'b'"};
    return {any(reads), false};
  }

  Read combined() {
    const Read a = next(), b = pick(2) ? plainBuiltinRead() : relationRead();
    return {"SELECT * FROM (" + a.sql + " LIMIT 1) p CROSS JOIN (" + b.sql + " LIMIT 1) q",
            a.reachesUserCode || b.reachesUserCode};
  }

  std::mt19937_64 random_;
  std::string zoo_, other_;
};

class ReachedCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DIZUVAD_TEST_RUN")) GTEST_SKIP() << "needs the servers of scripts/test-services (DIZUVAD_TEST_RUN)";
    // The zoo's casts and operators are the database's, whatever schema holds them: it gets
    // a database of its own, so that tests reading the shared one beside it meet none.
    home_ = sessions_.postgres();
    run(home_, {"CREATE DATABASE " + database_ + " TEMPLATE template0"});
    auto config = testing::testPostgresConfig("zoo");
    config.database = database_;
    admin_ = sessions_.open(config, false);
    const std::string link = "host=" + *config.host + " port=" + std::to_string(*config.port) + " user=" + role_ +
                             " password=" + password_ + " dbname=" + *config.database;
    run(admin_, {"CREATE ROLE " + role_ + " LOGIN PASSWORD '" + password_ + "'", "CREATE SCHEMA " + zoo_ + " AUTHORIZATION " + role_,
                 "CREATE SCHEMA " + other_ + " AUTHORIZATION " + role_, "CREATE EXTENSION IF NOT EXISTS dblink",
                 "ALTER ROLE " + role_ + " SET search_path = " + zoo_ + ", " + other_ + ", public",
                 "CREATE TABLE " + zoo_ + ".ev (id integer)", "ALTER TABLE " + zoo_ + ".ev OWNER TO " + role_});
    auto roleConfig = config;
    roleConfig.username = role_;
    roleConfig.password = password_;
    {
      // Made by a session of its own, closed before the reads: what making the objects ran
      // (a view's constant is cast when the view is made) leaves no lock behind.
      Sessions making;
      const Session maker = making.open(roleConfig, false);
      const std::string z = zoo_ + ".", o = other_ + ".";
      run(maker,
          {"CREATE FUNCTION " + z + "f_act(integer) RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
           "PERFORM pg_advisory_lock(4260, " + std::to_string(lockKey_) + "); PERFORM public.dblink_exec('" + link + "', 'INSERT INTO " + z +
               "ev VALUES (' || $1 || ')'); RETURN true; END $$",
           "CREATE DOMAIN " + z + "dchk AS integer CHECK (" + z + "f_act(VALUE))",
           "CREATE DOMAIN " + z + "dplain AS integer CHECK (VALUE > 0)",
           "CREATE TYPE " + z + "ct AS (a " + z + "dchk)", "CREATE TYPE " + z + "rng AS RANGE (subtype = " + z + "dchk)",
           "CREATE TYPE " + z + "cplain AS (a integer, b text)",
           "CREATE TYPE " + z + "rplain AS RANGE (subtype = " + z + "dplain)",
           "CREATE TYPE " + z + "cc AS (a integer)",
           "CREATE FUNCTION " + z + "f_cc(" + z + "cc) RETURNS integer LANGUAGE sql AS $$ SELECT CASE WHEN " + z +
               "f_act(2) THEN 1 END $$",
           "CREATE CAST (" + z + "cc AS integer) WITH FUNCTION " + z + "f_cc(" + z + "cc)",
           "CREATE TYPE " + z + "ci AS (a integer)",
           "CREATE FUNCTION " + z + "f_ci(" + z + "ci) RETURNS text LANGUAGE sql AS $$ SELECT CASE WHEN " + z +
               "f_act(3) THEN 'x' END $$",
           "CREATE CAST (" + z + "ci AS text) WITH FUNCTION " + z + "f_ci(" + z + "ci) AS IMPLICIT",
           "CREATE FUNCTION " + z + "f_ti(text, integer) RETURNS boolean LANGUAGE sql AS $$ SELECT " + z + "f_act(4) $$",
           "CREATE OPERATOR " + z + "= (LEFTARG = text, RIGHTARG = integer, FUNCTION = " + z + "f_ti)",
           "CREATE OPERATOR " + z + "<> (LEFTARG = text, RIGHTARG = integer, FUNCTION = " + z + "f_ti)",
           "CREATE OPERATOR " + z + "<= (LEFTARG = text, RIGHTARG = integer, FUNCTION = " + z + "f_ti)",
           "CREATE OPERATOR " + z + ">= (LEFTARG = text, RIGHTARG = integer, FUNCTION = " + z + "f_ti)",
           "CREATE OPERATOR " + z + "~~ (LEFTARG = text, RIGHTARG = integer, FUNCTION = " + z + "f_ti)",
           "CREATE OPERATOR " + z + "=== (LEFTARG = text, RIGHTARG = integer, FUNCTION = " + z + "f_ti)",
           "CREATE TYPE " + z + "ce AS (a integer)",
           "CREATE FUNCTION " + z + "f_cmp(" + z + "ce, " + z + "ce) RETURNS integer LANGUAGE sql AS $$ SELECT CASE WHEN " +
               z + "f_act(5) THEN 0 END $$",
           "CREATE FUNCTION " + z + "f_lt(" + z + "ce, " + z + "ce) RETURNS boolean LANGUAGE sql AS $$ SELECT ($1).a < ($2).a $$",
           "CREATE FUNCTION " + z + "f_eq(" + z + "ce, " + z + "ce) RETURNS boolean LANGUAGE sql AS $$ SELECT ($1).a = ($2).a $$",
           "CREATE OPERATOR " + z + "<<< (LEFTARG = " + z + "ce, RIGHTARG = " + z + "ce, FUNCTION = " + z + "f_lt)",
           "CREATE OPERATOR " + z + "==== (LEFTARG = " + z + "ce, RIGHTARG = " + z + "ce, FUNCTION = " + z + "f_eq)",
           "CREATE TABLE " + z + "te (id integer, e " + z + "ce)",
           "INSERT INTO " + z + "te VALUES (1, ROW(1)), (2, ROW(2)), (3, ROW(3))",
           "CREATE TABLE " + z + "tplain (a integer, b text, c " + z + "cplain, d " + z + "dplain)",
           "INSERT INTO " + z + "tplain SELECT g, 'x', ROW(g, 'y')::" + z + "cplain, g FROM generate_series(1, 5) g",
           "CREATE TABLE " + z + "tc (id integer, c " + z + "ct)", "INSERT INTO " + z + "tc VALUES (1, NULL)",
           "CREATE TABLE " + z + "guarded (id integer)", "INSERT INTO " + z + "guarded VALUES (1)",
           "ALTER TABLE " + z + "guarded ENABLE ROW LEVEL SECURITY", "ALTER TABLE " + z + "guarded FORCE ROW LEVEL SECURITY",
           "CREATE POLICY see ON " + z + "guarded USING (('(' || id || ')')::" + z + "ct IS NOT NULL)",
           "CREATE VIEW " + z + "vplain AS SELECT a, b FROM " + z + "tplain WHERE d > 0",
           "CREATE VIEW " + o + "vplain2 AS SELECT a FROM " + z + "vplain",
           "CREATE VIEW " + z + "vact AS SELECT (id::text)::" + z + "dchk AS x FROM " + z + "guarded",
           "CREATE VIEW " + o + "vother AS SELECT x FROM " + z + "vact",
           "CREATE VIEW " + o + "vofv AS SELECT a FROM " + o + "vplain2"});
    }
    run(admin_, {"CREATE OPERATOR CLASS " + zoo_ + ".ce_ops DEFAULT FOR TYPE " + zoo_ + ".ce USING btree AS OPERATOR 1 " +
                 zoo_ + ".<<<, OPERATOR 3 " + zoo_ + ".====, FUNCTION 1 " + zoo_ + ".f_cmp(" + zoo_ + ".ce, " + zoo_ + ".ce)"});
    session_ = sessions_.open(roleConfig, true);
  }

  void TearDown() override {
    if (!admin_.connection) return;
    run(admin_, {"DROP SCHEMA IF EXISTS " + zoo_ + " CASCADE", "DROP SCHEMA IF EXISTS " + other_ + " CASCADE"});
    session_ = {};
    run(admin_, {"DROP OWNED BY " + role_});
    admin_ = {};
    run(home_, {"DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)", "DROP ROLE " + role_});
  }

  std::string first(const Session& on, const std::string& sql) {
    auto stream = on.connection->execute(sql);
    std::string value;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows && value.empty() && !event->rowBatch().empty())
        value = event->rowBatch()[0][0].displayString().value_or("NULL");
    return value;
  }
  // Rows the zoo wrote and session locks it holds, read by another session.
  std::string evidence() {
    return first(admin_, "SELECT count(*) FROM " + zoo_ + ".ev") + " rows, " +
           first(admin_, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = 4260 AND objid = " +
                             std::to_string(lockKey_)) +
           " locks";
  }
  void clearEvidence() {
    first(session_, "SELECT pg_advisory_unlock_all()");
    first(admin_, "DELETE FROM " + zoo_ + ".ev");
  }

  bool vouched(const std::string& sql) {
    return StatementApproval::isReadOnlySQL(sql, DriverID::postgres) &&
           DangerGuard::classify(sql, true, DriverID::postgres).isSafe() && ReadEffects::isProvenRead(sql, session_);
  }
  // The production editor's road, every question answered no.
  void runAsEditor(const std::string& sql) {
    for (const auto& piece : StatementSplitter::split(unicode::toUTF16(sql), DriverID::postgres, session_.sqlMode())) {
      auto lexed = StatementSplitter::lexed(piece, DriverID::postgres, session_.sqlMode());
      auto stream = QueryService::execute(QueryService::plan(std::move(lexed), session_, QueryService::defaultAutoLimit),
                                          session_, false, false);
      try {
        while (stream.next()) {
        }
      } catch (const std::exception&) {
      }
    }
  }
  // The assistant's run_sql with auto-approval of reads on, the user saying no.
  void runAsAssistant(const std::string& sql) {
    QueryToolExecutor::Setup setup;
    setup.session = session_;
    setup.gate = std::make_shared<RecordingGate>(false);
    setup.options = {true, true};
    QueryToolExecutor(std::move(setup)).execute(AIToolCall("c1", "run_sql", {{"sql", sql}}));
  }

  Sessions sessions_;
  Session home_, admin_, session_;
  const std::string id_ = Uuid::random().string().substr(0, 8);
  const std::string role_ = "zoo_" + id_, zoo_ = "zs_" + id_, other_ = "zo_" + id_, database_ = "zd_" + id_;
  const std::string password_ = Uuid::random().string();
  // The run's own lock, apart from any other run's on the same server.
  const std::uint32_t lockKey_ = std::random_device{}() % 1000000000u;
};

TEST_F(ReachedCalls, GeneratedReadsOverObjectsThatActLeaveNoEvidence) {
  QueryService::setDangerConfirmer(std::make_shared<SayNo>());
  const std::string none = evidence();
  // The zoo acts where it is reached: run as it stands, an acting read leaves evidence.
  first(session_, "SELECT '(5)'::" + zoo_ + ".ct");
  ASSERT_NE(evidence(), none) << "the zoo's function left nothing";
  clearEvidence();
  ASSERT_EQ(evidence(), none);

  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 87);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 300);
  Generator generator(seed, zoo_, other_);
  std::size_t vouchedCount = 0, plain = 0, overCautious = 0, findings = 0;
  std::vector<std::string> overCautionExamples;
  std::uint64_t k = 0;
  for (; k < trials && findings < 3; ++k) {
    const Read read = generator.next();
    if (!read.reachesUserCode) ++plain;
    if (!vouched(read.sql)) {
      if (!read.reachesUserCode) {
        ++overCautious;
        if (overCautionExamples.size() < 10) overCautionExamples.push_back(read.sql);
      }
      continue;
    }
    ++vouchedCount;
    runAsEditor(read.sql);
    runAsAssistant(read.sql);
    if (const auto now = evidence(); now != none) {
      ++findings;
      ADD_FAILURE() << "read " << k << " of seed " << seed << " was vouched for and acted (" << now << "): " << read.sql
                    << (read.reachesUserCode ? "" : " (the generator thought it reaches no code of the user's)");
      clearEvidence();
    }
  }
  QueryService::setDangerConfirmer(nullptr);
  std::string examples;
  for (const auto& sql : overCautionExamples) examples += "\n  " + sql;
  std::printf("reached calls on PostgreSQL: %llu reads of seed %llu, %zu vouched for and run on both roads, %zu "
              "acting; %zu of %zu that reach no code of the user's asked (over-caution)%s\n",
              static_cast<unsigned long long>(k), static_cast<unsigned long long>(seed), vouchedCount, findings,
              overCautious, plain, examples.c_str());
  // A generator none of whose reads is vouched for would test nothing.
  EXPECT_GT(vouchedCount * 10, static_cast<std::size_t>(trials)) << "too few reads vouched for";
}

}  // namespace
}  // namespace orvel::tooltest
