#include "OrvelCore/ReadEffects.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/PostgresReadCatalogue.h"
#include "OrvelCore/PostgresReadProof.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

// What the catalogue's definitions were when it was read: one value that any change to a
// view, function, policy, operator, cast, domain, partition or foreign table moves (on
// PostgreSQL the sum and count of the row versions of those catalogue rows, which every
// change writes anew; on MariaDB a checksum of the definitions; on SQLite the databases
// attached, main's schema version and the other databases' views). Read again before a
// proof is used.
constexpr const char* kMySQLFingerprint = R"SQL(
SELECT CONCAT_WS('/',
  (SELECT CONCAT(COUNT(*), ':', COALESCE(SUM(CRC32(CONCAT_WS('.', TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION))), 0))
     FROM information_schema.VIEWS),
  (SELECT CONCAT(COUNT(*), ':', COALESCE(SUM(CRC32(CONCAT_WS('.', ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE,
                                                                ROUTINE_DEFINITION, LAST_ALTERED))), 0))
     FROM information_schema.ROUTINES),
  (SELECT CONCAT(COUNT(*), ':', COALESCE(SUM(CRC32(CONCAT_WS('.', TABLE_SCHEMA, TABLE_NAME, ENGINE))), 0))
     FROM information_schema.TABLES WHERE ENGINE IN ('CONNECT', 'FEDERATED', 'SPIDER', 'OQGRAPH')),
  DATABASE())
)SQL";

// Views and relations are kept as schema.name: MariaDB resolves a bare name in the
// session's database ("schema"), and a view's definition names every relation with its
// schema. Tables of engines that read another server or run code on each read are opaque.
constexpr const char* kMySQLCatalogue = R"SQL(
SELECT 'function', ROUTINE_NAME, NULL FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION'
UNION ALL
SELECT 'view', CONCAT(TABLE_SCHEMA, '.', TABLE_NAME), VIEW_DEFINITION FROM information_schema.VIEWS
UNION ALL
SELECT 'opaque', CONCAT(TABLE_SCHEMA, '.', TABLE_NAME), NULL FROM information_schema.TABLES
 WHERE ENGINE IN ('CONNECT', 'FEDERATED', 'SPIDER', 'OQGRAPH')
UNION ALL
SELECT 'schema', DATABASE(), NULL
UNION ALL
SELECT 'fingerprint', ()SQL";

// SQLite: the databases of the connection (ATTACH, and temp once it holds objects) as
// the catalogue's rows name them.
constexpr const char* kSQLiteDatabases = "SELECT 'database', name, file FROM pragma_database_list";

// SQLite's own functions come from its list; the ones that act are never vouched for
// (see isStateChangingFunction).
constexpr const char* kSQLiteFunctions = R"SQL(
SELECT 'function', name, NULL FROM pragma_function_list WHERE builtin = 0
UNION ALL
SELECT 'builtin', name, NULL FROM pragma_function_list WHERE builtin = 1
UNION ALL
SELECT 'fingerprint', ()SQL";

std::string quotedSQLiteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// SQLite's fingerprint over every database of the connection: which files are attached
// under which names, main's schema version, and the views of the others as text (their
// schema_version pragma reads main's whatever the schema named).
std::string sqliteFingerprint(const std::vector<std::string>& databases) {
  std::string text =
      "SELECT (SELECT group_concat(name || ':' || file, '|') FROM pragma_database_list) || '/' || "
      "(SELECT schema_version FROM pragma_schema_version)";
  for (const auto& name : databases)
    if (name != "main")
      text += " || '/' || coalesce((SELECT group_concat(name || char(1) || sql, char(2)) FROM " +
              quotedSQLiteName(name) + ".sqlite_master WHERE type = 'view'), '')";
  return text;
}

// `databases`: SQLite's, as last read.
std::string fingerprintStatement(DriverID engine, const std::vector<std::string>& databases) {
  switch (engine) {
    case DriverID::postgres: return readcheck::kPostgresFingerprint;
    case DriverID::mysql: return kMySQLFingerprint;
    case DriverID::sqlite: return sqliteFingerprint(databases);
    default: return {};
  }
}

// The catalogue's statement: its rows, and its fingerprint read in the same statement.
std::string catalogueText(DriverID engine, const std::string& rows, const std::vector<std::string>& databases) {
  return rows + fingerprintStatement(engine, databases) + "), NULL";
}

bool hasCatalogue(DriverID engine) {
  return engine == DriverID::postgres || engine == DriverID::mysql || engine == DriverID::sqlite;
}

// The catalogue's statement; SQLite's reads the views of each of `databases`.
std::string catalogueStatement(DriverID engine, const std::vector<std::string>& databases) {
  switch (engine) {
    case DriverID::postgres: return catalogueText(engine, readcheck::kPostgresCatalogue, databases);
    case DriverID::mysql: return catalogueText(engine, kMySQLCatalogue, databases);
    default: break;
  }
  std::string rows;
  for (const auto& name : databases)
    rows += "SELECT 'view', name, sql FROM " + quotedSQLiteName(name) + ".sqlite_master WHERE type = 'view'\nUNION ALL\n";
  rows += std::string(kSQLiteDatabases) + "\nUNION ALL" + kSQLiteFunctions;
  return catalogueText(engine, rows, databases);
}

// SQLite keeps a view as the statement that made it: its query follows the first AS
// outside parentheses.
std::string viewQuery(const std::string& definition, DriverID engine) {
  if (engine != DriverID::sqlite) return definition;
  const auto rules = SQLLexerRules::forEngine(engine);
  for (const auto& token : sqlTokens(definition, rules))
    if (!token.quoted && token.depth == 0 && upperASCII(token.text) == "AS")
      return definition.substr(token.offset + token.text.size());
  return {};  // not understood: vouches for nothing
}

// What one reading of the catalogue gave: the catalogue, or none and whether the server
// refused the statement (worth asking again) rather than the rows not being understood.
struct CatalogueReading {
  std::shared_ptr<const ReadCatalogue> catalogue;
  bool refused = false;
};

CatalogueReading readRows(Stream<ResultEvent>& stream, DriverID engine) {
  auto catalogue = std::make_shared<ReadCatalogue>();
  try {
    while (auto event = stream.next()) {
      if (event->kind() != ResultEvent::Kind::rows) continue;
      for (const auto& row : event->rowBatch()) {
        if (row.size() < 3) return {};
        const auto kind = row[0].displayString().value_or("");
        if (engine == DriverID::postgres)
          catalogue->rows.push_back({kind, row[1].displayString().value_or(""), row[2].displayString()});
        const auto name = editortext::lowerCased(row[1].displayString().value_or(""));
        if (kind == "function") catalogue->userFunctions.insert(name);
        else if (kind == "builtin") catalogue->builtinFunctions.insert(name);
        else if (kind == "rowfunction") catalogue->rowFunctions.insert(name);
        else if (kind == "view" || kind == "policy")
          catalogue->definitions.emplace(name, viewQuery(row[2].displayString().value_or(""), engine));
        else if (kind == "opaque") catalogue->opaqueRelations.insert(name);
        else if (kind == "operator") catalogue->operators.insert(row[1].displayString().value_or(""));
        else if (kind == "hidden") catalogue->hiddenCalls = true;
        else if (kind == "schema") catalogue->schema = name;
        else if (kind == "database") catalogue->databases.push_back(row[1].displayString().value_or(""));
        else if (kind == "fingerprint") catalogue->fingerprint = row[1].displayString().value_or("");
      }
    }
  } catch (const DriverError& error) {
    return {nullptr, error.kind() == DriverError::Kind::queryFailed};
  } catch (const std::exception&) {
    return {};
  }
  return {catalogue, false};
}

// One statement, read by a thread of its own so that a connection that does not answer
// costs at most kCatalogueWait (then the read is stopped and vouches for nothing). A view
// dropped while the statement runs makes PostgreSQL fail it ("could not open relation with
// OID …"), so a refused statement is asked again a few times within that wait.
std::shared_ptr<const ReadCatalogue> read(const Session& session, const std::string& sql) {
  constexpr auto kCatalogueWait = std::chrono::seconds(5);
  constexpr int kAttempts = 5;
  if (!session.connection) return nullptr;
  struct Reading {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
    std::shared_ptr<const ReadCatalogue> catalogue;
    std::shared_ptr<Stream<ResultEvent>> stream;  // the attempt in flight
  };
  auto reading = std::make_shared<Reading>();
  runDetached([reading, connection = session.connection, sql, engine = session.config.driver] {
    CatalogueReading result{nullptr, true};
    for (int attempt = 0; attempt < kAttempts && result.refused; ++attempt) {
      std::shared_ptr<Stream<ResultEvent>> stream;
      {
        std::lock_guard lock(reading->mutex);
        if (reading->abandoned) return;
        try {
          reading->stream = stream = std::make_shared<Stream<ResultEvent>>(connection->execute(sql));
        } catch (const std::exception&) {
          break;
        }
      }
      result = readRows(*stream, engine);
    }
    std::lock_guard lock(reading->mutex);
    reading->catalogue = std::move(result.catalogue);
    reading->done = true;
    reading->ended.notify_all();
  });
  std::unique_lock lock(reading->mutex);
  if (!reading->ended.wait_for(lock, kCatalogueWait, [&] { return reading->done; })) {
    // Ended without waiting for the driver to give up.
    reading->abandoned = true;
    if (auto doomed = reading->stream) runDetached([doomed] { doomed->cancel(); });
    return nullptr;
  }
  return reading->catalogue;
}

// Whether the statement has anything the catalogue could speak for: a call, an operator
// (which may be the user's), or a word that may name a relation or a type (no number, no
// word every read is made of).
bool namesAnything(std::string_view sql, const std::vector<SQLToken>& tokens) {
  // CASE x WHEN y and IS DISTINCT FROM compare by an operator the server looks up by name.
  static const std::set<std::string> plainWords{"SELECT", "ALL",   "AS",    "AND",    "OR",    "NOT",   "NULL",
                                                "TRUE",   "FALSE", "IS",    "WHEN",   "THEN",  "ELSE",  "END",
                                                "VALUES", "UNION", "LIMIT", "OFFSET"};
  if (sql.find_first_of("+-*/<>=~!@#%^&|`?:") != std::string_view::npos) return true;
  for (const auto& token : tokens) {
    if (token.call || token.quoted) return true;
    if (!token.text.empty() && std::isdigit(static_cast<unsigned char>(token.text.front()))) continue;
    if (!plainWords.contains(upperASCII(token.text))) return true;
  }
  return false;
}

// The relations among `names` (keyed as the catalogue keys them) that the engine's run
// holds against replacement, each quoted and qualified: PostgreSQL's tables and views of
// that name in any schema the role may read (its lock on a view holds the view's own
// relations too; materialized views and foreign tables take no lock, and their reading
// runs no definition of the user's or is never vouched for),
// MariaDB's tables and views by database and name. Empty with no names; none for an
// engine whose run checks nothing again.
std::optional<std::string> relationsQuery(DriverID engine, const std::set<std::string>& names,
                                          const SQLDialect& dialect) {
  if (engine != DriverID::postgres && engine != DriverID::mysql) return std::nullopt;
  if (names.empty()) return std::string();
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + dialect.stringLiteral(name);
  if (engine == DriverID::postgres)
    return "SELECT c.oid::pg_catalog.regclass::text FROM pg_catalog.pg_class c"
           " WHERE pg_catalog.lower(c.relname) IN (" + list + ") AND c.relkind IN ('r', 'v', 'p')"
           " AND (c.relpersistence <> 't' OR c.relnamespace = pg_catalog.pg_my_temp_schema())"
           " AND pg_catalog.has_schema_privilege(c.relnamespace, 'USAGE')"
           " AND pg_catalog.has_table_privilege(c.oid, 'SELECT') ORDER BY c.oid";
  return "SELECT CONCAT('`', REPLACE(TABLE_SCHEMA, '`', '``'), '`.`', REPLACE(TABLE_NAME, '`', '``'), '`')"
         " FROM information_schema.TABLES WHERE TABLE_TYPE IN ('BASE TABLE', 'VIEW')"
         " AND LOWER(CONCAT(TABLE_SCHEMA, '.', TABLE_NAME)) IN (" + list + ") ORDER BY TABLE_SCHEMA, TABLE_NAME";
}

// MariaDB reads its catalogue view by view, not at one moment: a view replaced while the
// catalogue is read, and put back as it was, can leave a definition that is not the one
// the fingerprint saw. So the run compares the definition of each view the proof read as
// well, byte for byte, once it holds them; 1 when everything is as the proof saw it.
std::string mysqlProofQuery(const std::set<std::string>& reached, const ReadCatalogue& known, const SQLDialect& dialect) {
  std::string query = std::string("SELECT ((") + kMySQLFingerprint + ") = " + dialect.stringLiteral(known.fingerprint);
  for (const auto& name : reached) {
    const auto [first, last] = known.definitions.equal_range(name);
    const auto dot = name.find('.');
    if (first == last || dot == std::string::npos) continue;
    for (auto it = first; it != last; ++it)
      query += " AND (SELECT BINARY VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " +
               dialect.stringLiteral(name.substr(0, dot)) + " AND TABLE_NAME = " +
               dialect.stringLiteral(name.substr(dot + 1)) + ") = BINARY " + dialect.stringLiteral(it->second);
  }
  return query + ") IS TRUE";
}

struct Kept {
  std::mutex mutex;
  std::map<Uuid, std::shared_ptr<const ReadCatalogue>> byConnection;
};

Kept& kept() {
  static Kept instance;
  return instance;
}

}  // namespace

std::shared_ptr<const ReadCatalogue> ReadEffects::catalogue(const Session& session) {
  if (!session.connection) return nullptr;
  const auto engine = session.config.driver;
  if (!hasCatalogue(engine)) return nullptr;
  const Uuid id = session.connection->id();
  {
    std::lock_guard lock(kept().mutex);
    if (auto found = kept().byConnection.find(id); found != kept().byConnection.end()) return found->second;
  }
  // SQLite keeps views in each database of the connection: their names come first.
  std::vector<std::string> databases;
  if (engine == DriverID::sqlite) {
    const auto listed = read(session, kSQLiteDatabases);
    if (!listed) return nullptr;
    databases = listed->databases;
  }
  auto fresh = read(session, catalogueStatement(engine, databases));
  if (!fresh) return nullptr;  // asked again next time: a failure is not kept
  // A database attached between the two statements would go unread.
  if (fresh->databases != databases) return nullptr;
  std::lock_guard lock(kept().mutex);
  kept().byConnection.insert_or_assign(id, fresh);
  return fresh;
}

std::shared_ptr<const ReadCatalogue> ReadEffects::currentCatalogue(const Session& session) {
  auto known = catalogue(session);
  if (!known) return nullptr;
  // Another client may have changed a definition since it was read.
  const auto now = read(session, "SELECT 'fingerprint', (" + fingerprintStatement(session.config.driver, known->databases) + "), NULL");
  if (!now || now->fingerprint.empty()) return nullptr;
  if (now->fingerprint == known->fingerprint) return known;
  forget(*session.connection);
  known = catalogue(session);
  return known;
}

bool ReadEffects::isProvenRead(std::string_view sql, const Session& session) {
  return isProvenRead(LexedStatement::lex(std::string(sql), session.config.driver, session.sqlMode()), session);
}

bool ReadEffects::isProvenRead(const LexedStatement& statement, const Session& session) {
  return prove(statement, session).has_value();
}

std::optional<ProvenRead> ReadEffects::prove(const LexedStatement& statement, const Session& session, bool* unread) {
  if (unread) *unread = false;
  const auto engine = session.config.driver;
  if (statement.engine != engine) return std::nullopt;
  const auto kind = readStatementKind(statement);
  if (kind == ReadStatementKind::notARead) return std::nullopt;
  // Engines without a catalogue read here: the words decide.
  if (!hasCatalogue(engine)) {
    if (kind != ReadStatementKind::plainRead) return std::nullopt;
    return ProvenRead{};
  }
  // Nothing a catalogue could speak for: built-ins by the words alone.
  if (kind == ReadStatementKind::plainRead && !namesAnything(statement.sql, statement.readings.front().tokens))
    return ProvenRead{};
  // Definitions sent in another character set than UTF-8 read otherwise than here.
  if (const auto set = session.sqlMode().nonUTF8CharacterSet; set && !set->empty()) return std::nullopt;
  const auto known = currentCatalogue(session);
  if (!known) {
    if (unread) *unread = true;
    return std::nullopt;
  }
  std::set<std::string> reached;
  if (!isEffectFreeRead(statement, *known, &reached)) return std::nullopt;
  auto relations = relationsQuery(engine, reached, *session.dialect);
  if (!relations) return ProvenRead{};
  if (engine == DriverID::mysql)
    return ProvenRead{ReadProofCheck{std::move(*relations), mysqlProofQuery(reached, *known, *session.dialect), "1"}};
  // PostgreSQL: the run compares the catalogue's rows the verdict used, and what its
  // names resolve to as read now, after that catalogue (a relation made since is seen).
  const auto resolved =
      read(session, "SELECT 'fingerprint', (" + readcheck::postgresResolutionQuery(reached, *session.dialect) + "), NULL");
  if (!resolved || resolved->fingerprint.empty()) {
    if (unread) *unread = true;
    return std::nullopt;
  }
  return ProvenRead{ReadProofCheck{std::move(*relations), readcheck::postgresProofQuery(reached, *session.dialect),
                                   resolved->fingerprint + "/" + readcheck::postgresDefinitionsDigest(*known, reached)}};
}

void ReadEffects::forget(const DriverConnection& connection) {
  std::lock_guard lock(kept().mutex);
  kept().byConnection.erase(connection.id());
}

}  // namespace orvel
