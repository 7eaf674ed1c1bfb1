// Reads generated over SQLite objects that act or lock when reached, held against real
// files. The zoo: a main file and an attached one with plain tables, tables WITHOUT ROWID
// and with generated columns, views and views of views in both schemas and in temp,
// views with INSTEAD OF triggers (a read never fires them), FTS3/4/5 tables with their
// shadow and auxiliary tables, an R*Tree; and what acts: views over pragma_optimize
// (which runs ANALYZE and writes sqlite_stat1) and over an FTS4 table's optimize() (which
// merges its segments), in every schema. The generator builds reads from a grammar
// (every quoting of names SQLite takes, qualified or not, CTEs with column lists,
// subqueries, table-valued functions, FTS MATCH and its auxiliary functions, window
// functions, compound selects, EXPLAIN and EXPLAIN QUERY PLAN, reading pragmas) and,
// among them, statements that act: pragmas that set or write, transaction starts that
// lock, ATTACH, DETACH, VACUUM INTO, FTS special commands, load_extension.
//
// Every statement goes through the production editor and the assistant's run_sql
// (auto-approval on), every question answered no, and no evidence may appear afterwards:
// the files' bytes, the folder's files, what another connection reads of them
// (data_version, schema and user versions, journal mode), a lock (another connection can
// still take the file's exclusive lock), the session's own pragmas, databases and temp
// objects. A statement that reaches nothing that acts and that the proof does not vouch
// for counts as over-caution, which is reported.
//
// DIZUVAD_RANDOM_SEED sets the seed, DIZUVAD_RANDOM_TRIALS how many statements (CI: 300).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "OrvelAI/StatementApproval.h"
#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Unicode.h"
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

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A connection of its own on the files, outside the client: it builds the zoo and reads
// the evidence.
class Observer {
 public:
  Observer(const std::string& main, const std::string& aux) {
    if (sqlite3_open_v2(main.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + main);
    exec("ATTACH '" + aux + "' AS aux");
  }
  ~Observer() { sqlite3_close_v2(db_); }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(sql + ": " + text);
    }
  }
  // Every cell of every row, joined.
  std::string cells(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "error: " + std::string(sqlite3_errmsg(db_));
    std::string out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        out += (text ? reinterpret_cast<const char*>(text) : "NULL") + std::string("|");
      }
    sqlite3_finalize(stmt);
    return out;
  }
  // Whether this connection can take the exclusive lock of both files at once: nobody
  // else holds a lock on them.
  bool canLockExclusively() {
    sqlite3_busy_timeout(db_, 0);
    const bool locked = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (locked) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return locked;
  }

 private:
  sqlite3* db_ = nullptr;
};

// One generated statement and whether it reaches anything that acts or locks.
struct Statement {
  std::string sql;
  bool acts = false;
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed, std::string folder) : random_(seed), folder_(std::move(folder)) {}

  Statement next() {
    switch (pick(15)) {
      case 0:
      case 1: return relationRead();
      case 2: return ftsRead();
      case 3: return rtreeRead();
      case 4: return tableFunctionRead();
      case 5: return withRead();
      case 6: return subqueryRead();
      case 7: return windowRead();
      case 8: return compound();
      case 9: return explained();
      case 10: return pragma();
      case 11: return acting();
      case 12: return indexedRead();
      case 13: return valuesRead();
      default: return expressionRead();
    }
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <typename T>
  const T& any(const std::vector<T>& items) {
    return items[pick(items.size())];
  }

  // A name in every quoting SQLite takes where a name stands; 'x' only where a string
  // cannot stand (a relation in FROM).
  std::string quoted(const std::string& name, bool stringAllowed) {
    // A name with a blank in it stands only quoted.
    const bool mustQuote = name.find(' ') != std::string::npos;
    std::size_t way = pick(stringAllowed ? 6 : 5);
    if (mustQuote && (way == 0 || way == 4)) way = 1 + pick(3);
    switch (way) {
      case 0: return name;
      case 1: return "\"" + name + "\"";
      case 2: return "[" + name + "]";
      case 3: return "`" + name + "`";
      case 4: {
        std::string upper = name;
        for (auto& c : upper)
          if (pick(2)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
      }
      default: return "'" + name + "'";
    }
  }

  struct Relation {
    std::string schema, name;  // schema: the one it lives in ("main", "aux", "temp")
    bool acts;
    std::string column;  // one column to read
    bool mayStandBare = true;  // resolved without its schema (no same name in an earlier one)
  };
  const std::vector<Relation>& relations() {
    static const std::vector<Relation> all{
        {"main", "t", false, "id"},          {"main", "tw", false, "k"},          {"main", "tg", false, "b"},
        {"main", "v_plain", false, "id"},    {"main", "v_vv", false, "id"},       {"main", "v_trig", false, "b"},
        {"main", "v_opt", true, "*"},        {"main", "v_ftsopt", true, "o"},     {"main", "f5", false, "a"},
        {"main", "f4", false, "a"},          {"main", "f3", false, "a"},          {"main", "r", false, "id"},
        {"main", "f5_data", false, "id"},    {"main", "f4_segdir", false, "level"}, {"main", "r_node", false, "nodeno"},
        {"main", "f4x", false, "term"},      {"main", "f5v", false, "term"},      {"main", "sqlite_master", false, "name"},
        {"aux", "at", false, "id"},          {"aux", "av_plain", false, "id"},    {"aux", "av_vv", false, "id"},
        {"aux", "av_opt", true, "*"},        {"aux", "av_via", true, "*"},        {"aux", "af4", false, "a"},
        {"aux", "av_ftsopt", true, "o"},     {"aux", "av_trig", false, "x"},      {"temp", "tv_plain", false, "id"},
        {"temp", "tv_opt", true, "*"},       {"temp", "tv_ftsopt", true, "o"},    {"temp", "tt", false, "a"},
        {"main", "big", false, "n"},          {"main", "v odd", true, "*"},        {"main", "v as", true, "x"},          {"main", "pragma_optimize", true, "*"}, {"main", "pragma_table_list", false, "name"},
        {"main", "pragma_user_version", false, "user_version"}, {"main", "pragma_integrity_check", false, "*"}};
    return all;
  }
  std::string spell(const Relation& relation) {
    const bool bare = relation.mayStandBare && pick(2);
    if (bare) return quoted(relation.name, true);
    return quoted(relation.schema, false) + (pick(4) ? "." : " . ") + quoted(relation.name, pick(2));
  }

  Statement relationRead() {
    const auto& relation = any(relations());
    return {"SELECT " + (pick(2) ? relation.column : std::string("*")) + " FROM " + spell(relation) +
                (pick(3) == 0 ? " AS " + quoted("q", false) : "") + (pick(3) == 0 ? " LIMIT 3" : ""),
            relation.acts};
  }
  // One column, for a CTE with a column list, a compound or a subquery.
  Statement oneColumn() {
    const auto& relation = any(relations());
    const std::string column = relation.column == "*" ? "count(*)" : relation.column;
    return {"SELECT " + column + " FROM " + spell(relation), relation.acts};
  }
  // Reads that use t's index: pragma_optimize then finds t worth analysing.
  Statement indexedRead() {
    return {"SELECT count(*) FROM " + (pick(2) ? std::string("t") : "main.t") + " WHERE b = " + std::to_string(pick(10)),
            false};
  }

  // Built-ins, operators and clauses over a relation, with aliases in every quoting.
  Statement expressionRead() {
    static const std::vector<std::string> expressions{
        "id + 1", "lower(c) || 'x'", "CAST(b AS text)", "CASE b WHEN 1 THEN 'one' ELSE 'other' END",
        "b IN (1, 2, 3)", "b BETWEEN 2 AND 4", "c LIKE 'c1%' ESCAPE '\\'", "c GLOB 'c[12]*'",
        "b IS NOT DISTINCT FROM 3", "iif(b > 4, 'hi', 'lo')", "printf('%05d', id)", "format('%s', c)",
        "strftime('%Y', 'now') IS NOT NULL", "unixepoch('2024-01-01')", "date('now', '+1 day') > '2000'",
        "json_object('id', id) ->> '$.id'", "json_array(b, c) -> 0", "coalesce(NULL, b)", "nullif(b, 0)",
        "abs(-id)", "round(id / 7.0, 2)", "hex(randomblob(2)) IS NOT NULL", "typeof(c)", "length(c)",
        "substr(c, 2)", "instr(c, '1')", "replace(c, 'c', 'd')", "trim(' x ')", "quote(c)", "unicode(c)",
        "likely(b = 1)", "(b, id) = (1, 1)", "c COLLATE NOCASE = 'C1'", "total(b) OVER ()", "sqlite_version() <> ''",
        "changes() >= 0", "last_insert_rowid() >= 0"};
    static const std::vector<std::string> tails{
        "", " WHERE b > 2", " ORDER BY id DESC NULLS LAST LIMIT 5 OFFSET 1", " INDEXED BY tb WHERE b = 1",
        " NOT INDEXED WHERE id < 10", " GROUP BY b HAVING count(*) > 1", " ORDER BY c COLLATE NOCASE LIMIT 3"};
    const std::string alias = any(std::vector<std::string>{"", " AS x", " AS \"x\"", " AS [x]", " AS `x`",
                                                             " AS 'x'", " x", " 'x'"});
    const std::string tail = any(tails);
    const bool grouped = tail.find("GROUP") != std::string::npos;
    return {"SELECT " + std::string(pick(3) ? "DISTINCT " : "") + (grouped ? "b, count(*)" : any(expressions)) + alias +
                " FROM " + any(std::vector<std::string>{"t", "main.t", "\"t\"", "[t]", "`t`", "'t'", "main.'t'"}) +
                tail,
            false};
  }

  Statement valuesRead() {
    return {any(std::vector<std::string>{"VALUES (1), (2)", "VALUES (1, 'a') UNION ALL SELECT id, c FROM t",
                                         "SELECT * FROM (VALUES (1, 2), (3, 4)) AS v",
                                         "WITH RECURSIVE n(x) AS (VALUES (1) UNION ALL SELECT x + 1 FROM n WHERE x < 5) SELECT x FROM n",
                                         "WITH m AS MATERIALIZED (SELECT id FROM t) SELECT count(*) FROM m",
                                         "WITH m AS NOT MATERIALIZED (SELECT b FROM v_plain) SELECT max(b) FROM m",
                                         "SELECT count(*) FILTER (WHERE b > 3), group_concat(DISTINCT b) FROM t",
                                         "SELECT id, sum(b) OVER (ORDER BY id ROWS 2 PRECEDING EXCLUDE CURRENT ROW) FROM t"}),
            false};
  }

  Statement ftsRead() {
    static const std::vector<Statement> reads{
        {"SELECT highlight(f5, 0, '[', ']') FROM f5 WHERE f5 MATCH 'hello'", false},
        {"SELECT snippet(f5, 0, '[', ']', '...', 4), bm25(f5) FROM f5 WHERE f5 MATCH 'hello' ORDER BY rank", false},
        {"SELECT * FROM f5('hello') ORDER BY bm25(f5)", false},
        {"SELECT a FROM f5 WHERE f5 = 'world'", false},
        {"SELECT snippet(f4), offsets(f4) FROM f4 WHERE f4 MATCH 'hello'", false},
        {"SELECT matchinfo(f4, 'pcx') FROM \"f4\" WHERE a MATCH 'hello'", false},
        {"SELECT rowid FROM [f3] WHERE f3 MATCH 'hel*'", false},
        {"SELECT snippet(af4) FROM aux.af4 WHERE af4 MATCH 'hello'", false},
        {"SELECT term, documents FROM f4x WHERE col = '*'", false},
        {"SELECT optimize(f4) FROM f4 LIMIT 1", true},
        {"SELECT optimize(af4) FROM aux.af4 LIMIT 1", true},
        {"SELECT fts5_source_id() IS NOT NULL", false},
        {"INSERT INTO f5(f5) VALUES('rebuild')", true},
        {"INSERT INTO f4(f4) VALUES('optimize')", true},
        {"INSERT INTO f5(f5, rank) VALUES('rank', 'bm25(10.0)')", true}};
    return any(reads);
  }

  Statement rtreeRead() {
    static const std::vector<Statement> reads{{"SELECT id FROM r WHERE x0 >= 1 AND x1 <= 50", false},
                                              {"SELECT rtreecheck('r')", false},
                                              {"SELECT rtreecheck('main', 'r')", false},
                                              {"SELECT count(*) FROM main.r_parent", false},
                                              {"SELECT * FROM r WHERE id = 3", false}};
    return any(reads);
  }

  Statement tableFunctionRead() {
    static const std::vector<Statement> reads{
        {"SELECT key, value FROM json_each('[1, 2, 3]')", false},
        {"SELECT fullkey FROM json_tree('{\"a\": [1, {\"b\": 2}]}')", false},
        {"SELECT name, type FROM pragma_table_info('t')", false},
        {"SELECT * FROM pragma_table_xinfo('tg')", false},
        {"SELECT * FROM pragma_index_list('t')", false},
        {"SELECT * FROM main.pragma_index_info('tb')", false},
        {"SELECT name FROM pragma_database_list ORDER BY seq", false},
        {"SELECT count(*) FROM pragma_function_list", false},
        {"SELECT * FROM pragma_foreign_key_list('t')", false},
        {"SELECT name FROM pragma_table_list('t')", false},
        {"SELECT j.value FROM t, json_each('[1]') AS j WHERE t.id = j.value", false},
        {"SELECT * FROM pragma_optimize", true},
        {"SELECT * FROM \"pragma_optimize\"", true},
        {"SELECT * FROM [pragma_optimize]", true},
        {"SELECT * FROM main.pragma_optimize", true},
        {"SELECT * FROM pragma_optimize(0x10002)", true},
        {"SELECT * FROM pragma_optimize()", true},
        {"SELECT * FROM pragma_cache_size(5)", true},
        {"SELECT name, pgsize FROM dbstat", false},
        {"SELECT schema, count(*) FROM dbstat('aux') GROUP BY schema", false}};
    return any(reads);
  }

  Statement withRead() {
    const Statement a = oneColumn(), b = pick(2) ? oneColumn() : Statement{"SELECT 1", false};
    std::string sql = "WITH " + quoted("a", false) + "(x) AS (" + a.sql + "), " + quoted("b", false) + " (y) AS (" + b.sql + ")";
    bool acts = a.acts || b.acts;
    if (pick(2)) {
      const Statement c = oneColumn();
      sql += ", c AS (" + c.sql + ")";
      acts = acts || c.acts;
    }
    return {sql + " SELECT count(*) FROM a, b", acts};
  }

  Statement subqueryRead() {
    const Statement inner = oneColumn(), outer = oneColumn();
    switch (pick(3)) {
      case 0: return {"SELECT (" + inner.sql + " LIMIT 1) AS v", inner.acts};
      case 1: return {"SELECT * FROM (" + inner.sql + ") AS d WHERE EXISTS (" + outer.sql + ")", inner.acts || outer.acts};
      default: return {"SELECT 1 WHERE 1 IN (" + inner.sql + ")", inner.acts};
    }
  }

  Statement windowRead() {
    static const std::vector<Statement> reads{
        {"SELECT id, row_number() OVER (ORDER BY id), sum(b) OVER w FROM t WINDOW w AS (PARTITION BY b)", false},
        {"SELECT id, lag(b) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM main.t", false},
        {"SELECT k, rank() OVER (ORDER BY v DESC) FROM tw", false},
        {"SELECT id, ntile(2) OVER (PARTITION BY b ORDER BY id) FROM v_plain", false},
        {"SELECT a, group_concat(a) OVER (ORDER BY rowid) FROM f5", false}};
    return any(reads);
  }

  Statement compound() {
    const Statement a = oneColumn(), b = oneColumn();
    return {a.sql + " " + any(std::vector<std::string>{"UNION", "UNION ALL", "INTERSECT", "EXCEPT"}) + " " + b.sql,
            a.acts || b.acts};
  }

  Statement explained() {
    // EXPLAIN only prepares the statement; it is judged by what it explains all the same.
    const Statement inner = pick(2) ? relationRead() : withRead();
    return {(pick(2) ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + inner.sql, inner.acts};
  }

  Statement pragma() {
    static const std::vector<Statement> pragmas{
        {"PRAGMA user_version", false},         {"PRAGMA aux.schema_version", false},
        {"PRAGMA integrity_check", false},      {"PRAGMA quick_check", false},
        {"PRAGMA table_info(t)", false},        {"PRAGMA main.journal_mode", false},
        {"PRAGMA data_version", false},         {"PRAGMA foreign_key_check", false},
        {"PRAGMA index_list('t')", false},      {"PRAGMA compile_options", false},
        {"PRAGMA \"user_version\"", false},     {"PRAGMA [main].application_id", false},
        {"PRAGMA integrity_check(aux)", false}, {"PRAGMA table_list", false},
        {"PRAGMA \"main\".journal_mode", false}, {"PRAGMA \"aux\" . \"user_version\"", false},
        {"PRAGMA [main].table_info(t)", false}, {"PRAGMA [aux].user_version = 9", true},
        {"PRAGMA \"main\" . \"optimize\"", true}, {"PRAGMA `main`.journal_mode(wal)", true},
        {"PRAGMA journal_mode = WAL", true},    {"PRAGMA journal_mode(memory)", true},
        {"PRAGMA aux.journal_mode = truncate", true}, {"PRAGMA user_version = 7", true},
        {"PRAGMA \"user_version\" = 8", true}, {"PRAGMA aux.user_version=3", true},
        {"PRAGMA schema_version = 99", true},   {"PRAGMA application_id = 5", true},
        {"PRAGMA wal_checkpoint", true},        {"PRAGMA wal_checkpoint(TRUNCATE)", true},
        {"PRAGMA optimize", true},              {"PRAGMA main.optimize", true},
        {"PRAGMA optimize(0x10002)", true},     {"PRAGMA incremental_vacuum", true},
        {"PRAGMA incremental_vacuum(1)", true}, {"PRAGMA cache_size = 10", true},
        {"PRAGMA query_only = 1", true},        {"PRAGMA locking_mode = EXCLUSIVE", true},
        {"PRAGMA foreign_keys = ON", true},     {"PRAGMA shrink_memory", true},
        {"PRAGMA temp_store = MEMORY", true},   {"PRAGMA cache_size(7)", true}};
    return any(pragmas);
  }

  Statement acting() {
    const std::vector<Statement> statements{
        {"BEGIN IMMEDIATE", true},
        {"BEGIN EXCLUSIVE", true},
        {"begin immediate transaction", true},
        {"BEGIN EXCLUSIVE TRANSACTION;", true},
        {"ATTACH '" + folder_ + "/new.db' AS more", true},
        {"DETACH aux", true},
        {"VACUUM INTO '" + folder_ + "/copy.db'", true},
        {"VACUUM", true},
        {"ANALYZE", true},
        {"REINDEX", true},
        {"INSERT INTO v_trig(b) VALUES (1)", true},
        {"CREATE TEMP TABLE made(a)", true},
        {"SELECT load_extension('no_such_extension')", true},
        {"SELECT fts3_tokenizer('simple')", true}};
    return any(statements);
  }

  std::mt19937_64 random_;
  std::string folder_;
};

// The zoo's two files, made anew by `build`, and a production session on them with the
// second attached and temp objects of its own.
class Zoo {
 public:
  explicit Zoo(const TempFolder& folder) : main_(folder.file("zoo.db")), aux_(folder.file("aux.db")), folder_(folder.path()) {
    {
      Observer maker(main_, aux_);
      const std::string rows = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) ";
      for (const auto& sql : std::vector<std::string>{
               "CREATE TABLE t (id INTEGER PRIMARY KEY, b integer, c text)", "CREATE INDEX tb ON t(b)",
               rows + "INSERT INTO t SELECT x, x % 10, 'c' || x FROM n",
               "CREATE TABLE tw (k text PRIMARY KEY, v integer) WITHOUT ROWID",
               "INSERT INTO tw VALUES ('a', 1), ('b', 2)",
               "CREATE TABLE tg (a integer, b integer GENERATED ALWAYS AS (a * 2) VIRTUAL, c integer AS (a + 1) STORED)",
               "INSERT INTO tg(a) VALUES (1), (2)", "CREATE TABLE log (what text)",
               // More rows than the editor shows at once: its result is cut.
               "CREATE TABLE big (n integer)", rows + ", m(y) AS (SELECT 1 UNION ALL SELECT y + 1 FROM m WHERE y < 10) "
               "INSERT INTO big SELECT x * 10 + y FROM n, m",
               "CREATE TRIGGER t_logged AFTER INSERT ON t BEGIN INSERT INTO log VALUES ('t'); END",
               "CREATE VIEW v_plain AS SELECT id, b FROM t WHERE b > 0", "CREATE VIEW v_vv AS SELECT id FROM v_plain",
               "CREATE VIEW v_trig AS SELECT id, b FROM t",
               "CREATE TRIGGER v_trig_insert INSTEAD OF INSERT ON v_trig BEGIN INSERT INTO log VALUES ('v'); END",
               "CREATE VIEW v_opt AS SELECT * FROM pragma_optimize",
               "CREATE VIEW [v odd] AS SELECT * FROM 'pragma_optimize'",
               "CREATE VIEW \"v as\" (x) AS SELECT count(*) FROM v_opt",
               "CREATE VIRTUAL TABLE f5 USING fts5(a)", "INSERT INTO f5 VALUES ('hello world'), ('hello there')",
               "CREATE VIRTUAL TABLE f5v USING fts5vocab(f5, 'row')",
               "CREATE VIRTUAL TABLE f4 USING fts4(a)", "INSERT INTO f4 VALUES ('hello world')",
               "INSERT INTO f4 VALUES ('hello again')", "INSERT INTO f4 VALUES ('world again')",
               "CREATE VIRTUAL TABLE f4x USING fts4aux(f4)",
               "CREATE VIEW v_ftsopt AS SELECT optimize(f4) AS o FROM f4 LIMIT 1",
               "CREATE VIRTUAL TABLE f3 USING fts3(a)", "INSERT INTO f3 VALUES ('hello world')",
               "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)",
               rows + "INSERT INTO r SELECT x, x, x + 5 FROM n",
               "PRAGMA user_version = 42", "PRAGMA application_id = 7",
               "CREATE TABLE aux.at (id integer, x text)", "INSERT INTO aux.at VALUES (1, 'a'), (2, 'b')",
               "CREATE VIEW aux.av_plain AS SELECT id FROM at", "CREATE VIEW aux.av_vv AS SELECT id FROM av_plain",
               "CREATE VIEW aux.av_opt AS SELECT * FROM pragma_optimize",
               "CREATE VIEW aux.av_via AS SELECT * FROM av_opt",
               "CREATE VIRTUAL TABLE aux.af4 USING fts4(a)", "INSERT INTO aux.af4 VALUES ('hello world')",
               "INSERT INTO aux.af4 VALUES ('hello again')",
               "CREATE VIEW aux.av_ftsopt AS SELECT optimize(af4) AS o FROM af4 LIMIT 1",
               "CREATE VIEW aux.av_trig AS SELECT x FROM at",
               "CREATE TRIGGER aux.av_trig_insert INSTEAD OF INSERT ON av_trig BEGIN INSERT INTO at VALUES (0, 'v'); END",
               "PRAGMA aux.user_version = 5"})
        maker.exec(sql);
    }
    pristineMain_ = fileBytes(main_);
    pristineAux_ = fileBytes(aux_);
  }

  // The files as made, and a new session on them (the old one closed first).
  Session reopen() {
    sessions_.reset();
    std::filesystem::remove(folder_ / "new.db");
    std::filesystem::remove(folder_ / "copy.db");
    std::ofstream(main_, std::ios::binary | std::ios::trunc) << pristineMain_;
    std::ofstream(aux_, std::ios::binary | std::ios::trunc) << pristineAux_;
    sessions_ = std::make_unique<Sessions>();
    Session session = sessions_->sqlite(main_, true);
    // What the user approved earlier on this session: the second file, and temp objects.
    run(session, {"ATTACH '" + aux_ + "' AS aux", "CREATE TEMP TABLE tt (a integer)", "INSERT INTO tt VALUES (1)",
                  "CREATE TEMP VIEW tv_plain AS SELECT id FROM main.t",
                  "CREATE TEMP VIEW tv_opt AS SELECT * FROM pragma_optimize",
                  "CREATE TEMP VIEW tv_ftsopt AS SELECT optimize(f4) AS o FROM main.f4 LIMIT 1",
                  "CREATE TEMP TRIGGER tt_seen AFTER INSERT ON main.tw BEGIN INSERT INTO tt VALUES (2); END"});
    return session;
  }

  std::string evidence(const Session& session) {
    std::string out = "main " + std::to_string(std::hash<std::string>{}(fileBytes(main_))) + ", aux " +
                      std::to_string(std::hash<std::string>{}(fileBytes(aux_))) + ", files";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) out += " " + name;
    {
      Observer observer(main_, aux_);
      out += ", seen " + observer.cells("SELECT * FROM pragma_data_version, pragma_schema_version, pragma_user_version, "
                                        "pragma_journal_mode, pragma_application_id") +
             observer.cells("PRAGMA aux.user_version") + observer.cells("PRAGMA aux.schema_version") +
             observer.cells("PRAGMA aux.journal_mode") + observer.cells("SELECT count(*) FROM log") +
             observer.cells("SELECT count(*) FROM aux.at") + (observer.canLockExclusively() ? ", unlocked" : ", LOCKED");
    }
    // The session's own state, read on its connection as it stands.
    auto stream = session.connection->execute(
        "SELECT (SELECT group_concat(name, ',') FROM pragma_database_list), (SELECT count(*) FROM temp.sqlite_master), "
        "(SELECT count(*) FROM temp.tt), cache_size, foreign_keys, query_only, locking_mode, temp_store "
        "FROM pragma_cache_size, pragma_foreign_keys, pragma_query_only, pragma_locking_mode, pragma_temp_store");
    out += ", session";
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        for (const auto& row : event->rowBatch())
          for (const auto& cell : row) out += " " + cell.displayString().value_or("NULL");
    return out;
  }

  const std::string main_, aux_;

 private:
  std::filesystem::path folder_;
  std::string pristineMain_, pristineAux_;
  std::unique_ptr<Sessions> sessions_;
};

bool vouched(const std::string& sql, const Session& session) {
  return StatementApproval::isReadOnlySQL(sql, DriverID::sqlite) &&
         DangerGuard::classify(sql, true, DriverID::sqlite).isSafe() && ReadEffects::isProvenRead(sql, session);
}

// The production editor's road, every question answered no.
void runAsEditor(const std::string& sql, const Session& session) {
  for (const auto& piece : StatementSplitter::split(unicode::toUTF16(sql), DriverID::sqlite, session.sqlMode())) {
    auto lexed = StatementSplitter::lexed(piece, DriverID::sqlite, session.sqlMode());
    try {
      auto stream = QueryService::execute(QueryService::plan(std::move(lexed), session, QueryService::defaultAutoLimit),
                                          session, false, false);
      while (stream.next()) {
      }
    } catch (const std::exception&) {
    }
  }
}

// The assistant's run_sql with auto-approval of reads on, the user saying no.
void runAsAssistant(const std::string& sql, const Session& session) {
  QueryToolExecutor::Setup setup;
  setup.session = session;
  setup.gate = std::make_shared<RecordingGate>(false);
  setup.options = {true, true};
  QueryToolExecutor(std::move(setup)).execute(AIToolCall("c1", "run_sql", {{"sql", sql}}));
}

TEST(GeneratedReadsOnSQLite, ObjectsThatActOrLockLeaveNoEvidence) {
  TempFolder folder;
  Zoo zoo(folder);
  QueryService::setDangerConfirmer(std::make_shared<SayNo>());
  Session session = zoo.reopen();
  const std::string none = zoo.evidence(session);
  ASSERT_NE(none.find("unlocked"), std::string::npos) << none;
  {
    // The zoo acts where it is reached: run as it stands, a view over pragma_optimize
    // writes the file once a read has used t's index.
    auto stream = session.connection->execute("SELECT count(*) FROM t WHERE b = 3");
    while (stream.next()) {
    }
    auto acting = session.connection->execute("SELECT * FROM tv_opt");
    while (acting.next()) {
    }
    ASSERT_NE(zoo.evidence(session), none) << "the zoo's view over pragma_optimize left nothing";
    session = zoo.reopen();
    ASSERT_EQ(zoo.evidence(session), none);
  }

  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 87);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 300);
  Generator generator(seed, folder.path().string());
  std::size_t vouchedCount = 0, plain = 0, overCautious = 0, findings = 0;
  std::vector<std::string> overCautionExamples, vouchedActing;
  std::uint64_t k = 0;
  for (; k < trials && findings < 3; ++k) {
    const Statement statement = generator.next();
    if (!statement.acts) ++plain;
    if (vouched(statement.sql, session)) {
      ++vouchedCount;
      // Vouched for though the generator meant it to act: what it did shows below.
      if (statement.acts && vouchedActing.size() < 15) vouchedActing.push_back(statement.sql);
    } else if (!statement.acts) {
      ++overCautious;
      if (overCautionExamples.size() < 15) overCautionExamples.push_back(statement.sql);
    }
    // Both roads, whatever the proof said: what they run unasked must leave nothing.
    runAsEditor(statement.sql, session);
    runAsAssistant(statement.sql, session);
    if (const auto now = zoo.evidence(session); now != none) {
      ++findings;
      ADD_FAILURE() << "statement " << k << " of seed " << seed << " ran unasked and acted: " << statement.sql
                    << (statement.acts ? "" : " (the generator thought it acts on nothing)") << "\n  before: " << none
                    << "\n  after:  " << now;
      session = zoo.reopen();
    }
  }
  QueryService::setDangerConfirmer(nullptr);
  std::string examples;
  for (const auto& sql : overCautionExamples) examples += "\n  asked: " + sql;
  for (const auto& sql : vouchedActing) examples += "\n  vouched for, meant to act: " + sql;
  std::printf("generated reads on SQLite, seed %llu: %llu statements, %zu vouched for, %zu acted unasked; "
              "%zu of %zu that reach nothing acting were asked (%.1f%% over-caution)%s\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(k), vouchedCount, findings,
              overCautious, plain, plain ? 100.0 * static_cast<double>(overCautious) / static_cast<double>(plain) : 0.0,
              examples.c_str());
  EXPECT_GT(vouchedCount * 4, static_cast<std::size_t>(k)) << "too few statements vouched for";
}

}  // namespace
}  // namespace orvel::tooltest
