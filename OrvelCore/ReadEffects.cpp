#include "OrvelCore/ReadEffects.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

// Each row: what the name is ("function", "view", "policy", "opaque", "hidden"), the name
// and, for views and policies, the query it runs.
constexpr const char* kPostgresCatalogue = R"SQL(
SELECT 'function', p.proname::text, NULL::text
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
 WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')
UNION ALL
SELECT CASE c.relkind WHEN 'v' THEN 'view' ELSE 'opaque' END, c.relname::text,
       CASE c.relkind WHEN 'v' THEN pg_catalog.pg_get_viewdef(c.oid) END
  FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
 WHERE c.relkind IN ('v', 'f') AND n.nspname NOT IN ('pg_catalog', 'information_schema')
UNION ALL
SELECT 'policy', c.relname::text, 'SELECT ' || coalesce(pg_catalog.pg_get_expr(pol.polqual, pol.polrelid), 'true')
  FROM pg_catalog.pg_policy pol JOIN pg_catalog.pg_class c ON c.oid = pol.polrelid
 WHERE c.relrowsecurity
UNION ALL
SELECT 'hidden', p.proname::text, NULL
  FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
  JOIN pg_catalog.pg_language l ON l.oid = p.prolang
 WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND l.lanname NOT IN ('c', 'internal')
   AND (p.oid IN (SELECT oprcode FROM pg_catalog.pg_operator) OR p.oid IN (SELECT castfunc FROM pg_catalog.pg_cast))
)SQL";

// Tables of engines that read another server or run code on each read.
constexpr const char* kMySQLCatalogue = R"SQL(
SELECT 'function', ROUTINE_NAME, NULL FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION'
UNION ALL
SELECT 'view', TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS
UNION ALL
SELECT 'opaque', TABLE_NAME, NULL FROM information_schema.TABLES
 WHERE ENGINE IN ('CONNECT', 'FEDERATED', 'SPIDER', 'OQGRAPH')
)SQL";

constexpr const char* kSQLiteCatalogue = R"SQL(
SELECT 'view', name, sql FROM sqlite_master WHERE type = 'view'
UNION ALL
SELECT 'function', name, NULL FROM pragma_function_list WHERE builtin = 0
)SQL";

const char* catalogueStatement(DriverID engine) {
  switch (engine) {
    case DriverID::postgres: return kPostgresCatalogue;
    case DriverID::mysql: return kMySQLCatalogue;
    case DriverID::sqlite: return kSQLiteCatalogue;
    default: return nullptr;
  }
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
        const auto name = editortext::lowerCased(row[1].displayString().value_or(""));
        if (kind == "function") catalogue->userFunctions.insert(name);
        else if (kind == "view" || kind == "policy")
          catalogue->definitions.emplace(name, viewQuery(row[2].displayString().value_or(""), engine));
        else if (kind == "opaque") catalogue->opaqueRelations.insert(name);
        else if (kind == "hidden") catalogue->hiddenCalls = true;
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
std::shared_ptr<const ReadCatalogue> read(const Session& session) {
  constexpr auto kCatalogueWait = std::chrono::seconds(5);
  constexpr int kAttempts = 5;
  const char* sql = catalogueStatement(session.config.driver);
  if (!sql || !session.connection) return nullptr;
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

// Whether the statement has anything the catalogue could speak for: a call, or a word that
// may name a relation (no number, no word every read is made of).
bool namesAnything(const std::vector<SQLToken>& tokens) {
  static const std::set<std::string> plainWords{"SELECT", "DISTINCT", "ALL",  "AS",   "AND",  "OR",    "NOT",
                                                "NULL",   "TRUE",     "FALSE", "IS",  "CASE", "WHEN",  "THEN",
                                                "ELSE",   "END",      "VALUES", "UNION", "LIMIT", "OFFSET"};
  for (const auto& token : tokens) {
    if (token.call || token.quoted) return true;
    if (!token.text.empty() && std::isdigit(static_cast<unsigned char>(token.text.front()))) continue;
    if (!plainWords.contains(upperASCII(token.text))) return true;
  }
  return false;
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
  const Uuid id = session.connection->id();
  {
    std::lock_guard lock(kept().mutex);
    if (auto found = kept().byConnection.find(id); found != kept().byConnection.end()) return found->second;
  }
  auto fresh = read(session);
  if (!fresh) return nullptr;  // asked again next time: a failure is not kept
  std::lock_guard lock(kept().mutex);
  kept().byConnection.insert_or_assign(id, fresh);
  return fresh;
}

bool ReadEffects::isProvenRead(std::string_view sql, const Session& session) {
  const auto engine = session.config.driver;
  if (!isSingleReadStatement(sql, engine)) return false;
  // No views or functions read here, or nothing named: the words decide.
  if (!catalogueStatement(engine) || !namesAnything(sqlTokens(sql, SQLLexerRules::forEngine(engine)))) return true;
  const auto known = catalogue(session);
  return known && isEffectFreeRead(sql, engine, *known);
}

bool ReadEffects::isProvenRead(const LexedStatement& statement, const Session& session) {
  const auto engine = session.config.driver;
  if (statement.engine != engine || readStatementKind(statement) != ReadStatementKind::plainRead) return false;
  if (!catalogueStatement(engine) || !namesAnything(statement.readings.front().tokens)) return true;
  const auto known = catalogue(session);
  return known && isEffectFreeRead(statement, *known);
}

void ReadEffects::forget(const DriverConnection& connection) {
  std::lock_guard lock(kept().mutex);
  kept().byConnection.erase(connection.id());
}

}  // namespace orvel
