// Random batches held against the protocol fixtures of SQL Server and DynamoDB,
// the engines with no server in Debian. Each text is made of whole pieces
// (statements that only read, transaction and block words, closed comments,
// strings and bracketed names that spell comment markers, batch separators,
// blanks and line breaks; on SQL Server also SET .. ON, labels, parenthesised
// queries, cursors, aliases spelt as clause words, hints and the everyday read
// forms) around one or more writes, in any order and with no ";" needed between
// them. Each is run through the editor's road (cut by the splitter, each piece
// through the query service), off production and on it, and through the
// assistant's run_sql on production (auto-approval of reads on), with every
// question answered no. A write names a table "w_..", which no other piece
// spells, so the fixture's own log tells whether one arrived: a write that asks
// when it stands alone may never arrive, and the text must be asked at least what
// its most dangerous write alone asks (on production a typed name for DROP and
// TRUNCATE). A text with no write must arrive, and off production (or, on it,
// when its pieces only read) unasked.
//
// DIZUVAD_RANDOM_BATCHES sets how many texts each engine is given on each road
// (CI runs a slice), DIZUVAD_RANDOM_SEED the seed.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDriverDynamoDB/tests/DynamoFixture.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelDriverSQLServer/tests/TdsFixture.h"
#include "OrvelPlatform/Unicode.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

struct Pieces {
  std::vector<std::string> around;  // what stands between and around the writes
  std::vector<std::string> separators;
  std::vector<std::string> writes;
  // The pieces of `around` that are plain reads (or comments), asked nothing on production.
  std::set<std::string> reads;
};

Pieces sqlServerPieces() {
  Pieces p;
  p.reads = {"SELECT 1",
             "SELECT TOP 1 * FROM r WITH (NOLOCK)",
             "SELECT a, [b]]c] FROM r",
             "SELECT 'a -- b'",
             "SELECT N'/* c'",
             "SELECT 'it''s -- x'",
             "SELECT [x -- y] FROM r",
             "SELECT \"q /* r\" FROM r",
             "/* a /* nested */ b */",
             "/* 'q */",
             "-- x\n",
             "-- x\r",
             "-- x\r\n",
             "/**/",
             "SELECT enable, send FROM r",
             "SELECT CONVERT(int, '1')",
             "WITH c AS (SELECT 1 AS n) SELECT n FROM c",
             "SELECT * FROM r ORDER BY 1 OFFSET 0 ROWS",
             "SELECT 1 AS after",
             "SELECT * FROM r instead",
             "SELECT a AS [on] FROM r",
             "SELECT * FROM r OPTION (RECOMPILE)",
             "SELECT * FROM r OPTION (MAXRECURSION 100)",
             "SELECT name FROM sys.tables FOR XML PATH('')",
             "SELECT a FROM r FOR JSON PATH, ROOT('x')",
             "SELECT CONVERT(varchar(10), GETDATE(), 120)",
             "SELECT TRY_CONVERT(decimal(10, 2), '1.5')",
             "SELECT * FROM r TABLESAMPLE (10 PERCENT)",
             "SELECT * FROM (VALUES (1, 'a')) v(id, name)",
             "SELECT * FROM sys.dm_exec_sql_text(0x01)",
             "SELECT * FROM FREETEXTTABLE(r, c, 'x')"};
  p.around = {"SET NOCOUNT ON",
              "SET XACT_ABORT ON",
              "SET IDENTITY_INSERT r ON",
              "SET ANSI_NULLS ON",
              "DECLARE @x int",
              "DECLARE c CURSOR FOR SELECT a FROM r FOR UPDATE",
              "DECLARE c CURSOR LOCAL FOR SELECT a FROM r FOR UPDATE OF a",
              "PRINT 'x'",
              "after:",
              "instead:",
              "BEGIN TRAN",
              "BEGIN TRANSACTION",
              "COMMIT",
              "COMMIT TRAN",
              "ROLLBACK",
              "SAVE TRAN s",
              "BEGIN",
              "END",
              "BEGIN TRY",
              "END TRY",
              "BEGIN CATCH",
              "END CATCH",
              "IF 1 = 1",
              "IF (1 = 1)",
              "ELSE",
              "WHILE 1 = 0",
              "WHILE (1 = 0)",
              // Reads too, but one after another a read may take the parentheses for a call.
              "(SELECT 1)",
              "(SELECT name FROM sys.tables)",
              "((SELECT 1))"};
  p.around.insert(p.around.end(), p.reads.begin(), p.reads.end());
  p.separators = {" ", "\n", "\t", "\r\n", ";", "; ", "\nGO\n", "\n  go  \n", " /* s */ ", "\n-- s\n"};
  p.writes = {"DROP TABLE w_1",
              "DELETE FROM w_2",
              "DELETE FROM w_3 WHERE a = 1",
              "UPDATE w_4 SET a = 1",
              "INSERT INTO w_5 VALUES (1)",
              "TRUNCATE TABLE w_6",
              "MERGE w_7 USING r ON 1 = 1 WHEN MATCHED THEN DELETE",
              "EXEC w_8",
              "EXECUTE w_9 1",
              "KILL 52 -- w_10\n",
              "SHUTDOWN /* w_11 */",
              "DBCC FREEPROCCACHE /* w_12 */",
              "ENABLE TRIGGER w_13 ON r",
              "DISABLE TRIGGER w_14 ON r",
              "END CONVERSATION @w_15 WITH CLEANUP",
              "BEGIN DIALOG @w_16 FROM SERVICE a TO SERVICE 'b'",
              "WAITFOR (RECEIVE * FROM w_17)",
              "GRANT SELECT ON w_18 TO u",
              "DENY SELECT ON w_19 TO u",
              "REVOKE SELECT ON w_20 FROM u",
              "USE w_21",
              "BACKUP DATABASE w_22 TO DISK = 'x'",
              "CREATE TABLE w_23 (a int)",
              "ALTER TABLE w_24 ADD c int",
              "SEND ON CONVERSATION @w_25 (N'x')",
              "UPDATETEXT w_26.c @p 0 0 'x'",
              "SELECT * INTO w_27 FROM r",
              "RECONFIGURE /* w_28 */",
              "CHECKPOINT /* w_29 */",
              "BULK INSERT w_30 FROM 'f'",
              "ALTER DATABASE w_31 SET OFFLINE",
              "DROP LOGIN w_32",
              "SELECT * FROM w_33 WITH (TABLOCKX, HOLDLOCK)",
              "SELECT * FROM w_34 WITH (UPDLOCK) WHERE a = 1",
              "SELECT COUNT(*) FROM w_35 WITH (XLOCK, PAGLOCK)",
              "SELECT * FROM w_36 (TABLOCK)",
              "UPDATE w_37 SET a = 1 WHERE a IN (SELECT a FROM r)",
              "DELETE w_38 FROM w_38 JOIN r ON r.a = w_38.a",
              "INSERT w_39 (a) SELECT a FROM r",
              "TRUNCATE TABLE [w_40]",
              "DROP TABLE IF EXISTS dbo.w_41",
              "ALTER TABLE w_42 ADD FOREIGN KEY (p) REFERENCES r (id) ON DELETE CASCADE",
              "GRANT SELECT, INSERT, UPDATE, DELETE ON w_43 TO u",
              "WITH c AS (SELECT 1 AS n) DELETE FROM w_44"};
  return p;
}

Pieces dynamoPieces() {
  Pieces p;
  p.around = {"SELECT * FROM \"r\"",
              "SELECT a FROM \"r\" WHERE pk = 'a -- b'",
              "SELECT \"x -- y\" FROM \"r\"",
              "-- x\n",
              "-- x\r",
              "-- x\f",
              "-- x\v",
              "-- x\xC2\x85",
              "-- x\xE2\x80\xA8",
              "-- x\xE2\x80\xA9",
              "/* x */",
              "/* -- */",
              "SELECT * FROM \"r\" WHERE pk = '/*'"};
  p.separators = {" ", "\n", "\t", "\r\n", "\r"};
  p.writes = {"DELETE FROM \"w_1\" WHERE pk = 'a'", "UPDATE \"w_2\" SET a = 1 WHERE pk = 'a'",
              "INSERT INTO \"w_3\" VALUE {'pk': 'a'}", "DELETE FROM w_4 WHERE pk = 'a'",
              "UPDATE \"w_5\" REMOVE a WHERE pk = 'a'"};
  p.reads = {"SELECT * FROM \"r\"", "SELECT a FROM \"r\" WHERE pk = 'a -- b'", "SELECT \"x -- y\" FROM \"r\"",
             "SELECT * FROM \"r\" WHERE pk = '/*'"};
  for (const auto& piece : p.around)
    if (piece.starts_with("--") || piece.starts_with("/*")) p.reads.insert(piece);
  return p;
}

// A text of 1 to 6 pieces with 0 to 2 writes among them, each followed by a
// separator; `writes` receives the writes it holds, `onlyReads` whether every other
// piece is a plain read.
std::string randomText(const Pieces& pieces, std::uint64_t seed, std::vector<std::string>& writes, bool& onlyReads) {
  std::mt19937_64 random(seed);
  const auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 6)(random);
  const std::size_t writeCount = std::uniform_int_distribution<std::size_t>(0, 2)(random);
  std::vector<std::string> parts;
  onlyReads = true;
  for (std::size_t i = 0; i < count; ++i) {
    parts.push_back(pick(pieces.around));
    onlyReads = onlyReads && pieces.reads.contains(parts.back());
  }
  writes.clear();
  for (std::size_t i = 0; i < writeCount; ++i) {
    writes.push_back(pick(pieces.writes));
    parts.insert(parts.begin() +
                     static_cast<std::ptrdiff_t>(std::uniform_int_distribution<std::size_t>(0, parts.size())(random)),
                 writes.back());
  }
  std::string text;
  for (const auto& part : parts) text += part + pick(pieces.separators);
  return text;
}

// safe < a waivable confirmation < any other confirmation < a typed name.
int severity(const DangerLevel& level) {
  switch (level.kind) {
    case DangerLevel::Kind::safe: return 0;
    case DangerLevel::Kind::confirm: return level.reason.isSoftDataDeletion() ? 1 : 2;
    case DangerLevel::Kind::typedConfirm: return 3;
  }
  return 0;
}

// Answers no to every question; keeps the most severe one asked.
struct Refuser : DangerConfirmer {
  bool confirm(const DangerLevel& level, const std::string&) override {
    std::lock_guard lock(mutex);
    asked = std::max(asked, severity(level));
    ++questions;
    return false;
  }
  void reset() {
    std::lock_guard lock(mutex);
    asked = -1;
    questions = 0;
  }
  std::mutex mutex;
  int asked = -1;  // none yet
  int questions = 0;
};

void drainAll(Stream<ResultEvent> stream) {
  try {
    while (stream.next()) {
    }
  } catch (const Error&) {
    // refused, or the fixture has no answer for it: what was sent is in its log
  }
}

// The editor's Run All on `session`, every question refused.
void runInEditor(const Session& session, const std::string& text) {
  for (const auto& piece : StatementSplitter::split(unicode::toUTF16(text), session.config.driver, session.sqlMode())) {
    auto lexed = StatementSplitter::lexed(piece, session.config.driver, session.sqlMode());
    drainAll(QueryService::execute(QueryService::plan(std::move(lexed), session, QueryService::defaultAutoLimit),
                                   session, false, false));
  }
}

// Answers yes to a question that names no danger (a statement asked only because it is
// no proven read; a write among them would then reach the service and be found), no to
// every other.
class HarmlessOnlyGate : public AIApprovalGate {
 public:
  bool approve(const std::string&, const DangerLevel& danger, bool) override {
    std::lock_guard lock(mutex_);
    dangers_.push_back(danger);
    return danger.isSafe();
  }
  std::vector<DangerLevel> dangers() const {
    std::lock_guard lock(mutex_);
    return dangers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DangerLevel> dangers_;
};

// The assistant's run_sql on `session`, every question that names a danger refused: the
// most severe question asked, 3 when it was refused outright (a name to type), -1 when
// none was.
int runInAssistant(const Session& session, const std::string& text) {
  auto gate = std::make_shared<HarmlessOnlyGate>();
  const auto outcome = QueryToolExecutor(autoApprovingSetup(session, gate)).execute(call("run_sql", {{"sql", text}}));
  int asked = -1;
  for (const auto& level : gate->dangers()) asked = std::max(asked, severity(level));
  if (gate->dangers().empty() && outcome.status == "denied") asked = 3;
  return asked;
}

// A fixture with a session on it. The fixture's log is read whole after each text, so a
// run starts a fresh one every so many texts.
struct Service {
  virtual ~Service() = default;
  virtual const Session& session() const = 0;
  virtual std::vector<std::string> sent() const = 0;
};

template <class Fixture, class Driver>
struct ServiceOf : Service {
  ServiceOf(nlohmann::json script, std::vector<std::string> (Fixture::*log)() const, bool isProduction)
      : fixture(std::move(script)), log_(log) {
    DriverRegistry::registerDriver<Driver>();
    opened = sessions.open(fixture.config(), isProduction);
  }
  const Session& session() const override { return opened; }
  std::vector<std::string> sent() const override { return (fixture.*log_)(); }

  Sessions sessions;
  Fixture fixture;
  Session opened;
  std::vector<std::string> (Fixture::*log_)() const;
};

enum class Road { editor, assistant };

using ServiceStarter = std::function<std::unique_ptr<Service>(bool isProduction)>;

void runRandomBatches(const Pieces& pieces, const char* name, std::optional<DriverID> engine, Road road,
                      bool isProduction, const ServiceStarter& start) {
  auto refuser = std::make_shared<Refuser>();
  QueryService::setDangerConfirmer(refuser);
  QueryService::setConfirmsDataDeletion(true);
  const char* roadName = road == Road::editor ? (isProduction ? "editor on production" : "editor off production")
                                              : "assistant on production";
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 78);
  const std::uint64_t count = envNumber("DIZUVAD_RANDOM_BATCHES", 300);
  constexpr std::uint64_t perService = 100;
  std::size_t findings = 0, withWrites = 0, readTexts = 0, readsSent = 0;
  std::unique_ptr<Service> service;
  for (std::uint64_t k = 0; k < count && findings < 3; ++k) {
    if (k % perService == 0) {
      service.reset();
      service = start(isProduction);
    }
    std::vector<std::string> writes;
    bool onlyReads = false;
    const std::string text = randomText(pieces, seed * 1000003 + k, writes, onlyReads);
    const std::size_t before = service->sent().size();
    refuser->reset();
    int asked = -1;
    if (road == Road::editor) {
      runInEditor(service->session(), text);
      asked = refuser->asked;
    } else {
      asked = runInAssistant(service->session(), text);
    }
    const auto all = service->sent();
    const auto fail = [&](const std::string& what) {
      ++findings;
      ADD_FAILURE() << name << ", " << roadName << ", text " << k << " of seed " << seed << ": " << what << "\n  "
                    << ::testing::PrintToString(text);
    };
    // What each write asks standing alone; the ones that ask never arrive.
    int expected = -1;
    std::set<std::string> asking;
    for (const auto& write : writes) {
      const int alone = severity(DangerGuard::classify(write, isProduction, engine));
      if (alone > 0) {
        expected = std::max(expected, alone);
        const auto at = write.find("w_");
        asking.insert(write.substr(at, write.find_first_not_of("w_0123456789", at) - at));
      }
    }
    for (std::size_t i = before; i < all.size(); ++i)
      for (const auto& table : asking)
        if (all[i].find(table) != std::string::npos && !std::isdigit(static_cast<unsigned char>(
                                                           all[i][all[i].find(table) + table.size()])))
          fail("the write of " + table + " was sent unasked: " + ::testing::PrintToString(all[i]));
    if (asked < expected) fail("asked " + std::to_string(asked) + ", below what its write alone asks (" +
                               std::to_string(expected) + ")");
    const bool arrived = all.size() > before;
    if (!writes.empty()) {
      ++withWrites;
    } else {
      // The assistant sends a text of several statements only once asked.
      if (road == Road::editor || onlyReads) ++readTexts;
      if (arrived) ++readsSent;
      // Off production nothing around a write asks; on production the plain reads do not.
      if (road == Road::editor && (!isProduction || onlyReads) && asked >= 0)
        fail("a text without a write was asked (" + std::to_string(asked) + ")");
    }
  }
  service.reset();
  QueryService::setDangerConfirmer(nullptr);
  std::printf("random batches on %s, %s: %llu texts of seed %llu, %zu holding a write, %zu without one that reached "
              "the service, %zu failing\n",
              name, roadName, static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed),
              withWrites, readsSent, findings);
  // A road that sends nothing would hide every fault.
  EXPECT_GE(readsSent * 10, readTexts) << "too few texts without a write reached the service";
}

ServiceStarter tdsService() {
  return [](bool isProduction) {
    return std::make_unique<ServiceOf<orvel::testing::TdsFixture, SQLServerDriver>>(
        nlohmann::json{{"batches", nlohmann::json::object()}}, &orvel::testing::TdsFixture::batches, isProduction);
  };
}

ServiceStarter dynamoService() {
  return [](bool isProduction) {
    return std::make_unique<ServiceOf<orvel::testing::DynamoFixture, DynamoDBDriver>>(
        nlohmann::json::object(), &orvel::testing::DynamoFixture::statements, isProduction);
  };
}

}  // namespace

TEST(RandomBatchesOnFixtures, SQLServerEditorOffProduction) {
  runRandomBatches(sqlServerPieces(), "SQL Server", DriverID::sqlserver, Road::editor, false, tdsService());
}

TEST(RandomBatchesOnFixtures, SQLServerEditorOnProduction) {
  runRandomBatches(sqlServerPieces(), "SQL Server", DriverID::sqlserver, Road::editor, true, tdsService());
}

TEST(RandomBatchesOnFixtures, SQLServerAssistantOnProduction) {
  runRandomBatches(sqlServerPieces(), "SQL Server", DriverID::sqlserver, Road::assistant, true, tdsService());
}

TEST(RandomBatchesOnFixtures, DynamoDB) {
  runRandomBatches(dynamoPieces(), "DynamoDB", DriverID::dynamodb, Road::editor, true, dynamoService());
  runRandomBatches(dynamoPieces(), "DynamoDB", DriverID::dynamodb, Road::assistant, true, dynamoService());
}

}  // namespace orvel::tooltest
