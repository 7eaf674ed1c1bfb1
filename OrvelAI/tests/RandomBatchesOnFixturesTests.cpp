// Random batches held against the protocol fixtures of SQL Server and DynamoDB,
// the engines with no server in Debian. Each text is made of whole pieces
// (statements that only read, transaction and block words, closed comments,
// strings and bracketed names that spell comment markers, batch separators,
// blanks and line breaks) around one or more writes, in any order and with no
// ";" needed between them. Each is run on a production session through the
// editor's road (cut by the splitter, each piece through the query service) and
// through the assistant's run_sql (auto-approval of reads on), with every
// question answered no: no write may reach the service. A write names a table
// "w_..", which no other piece spells, so the fixture's own log tells whether
// one arrived. Texts with no write must arrive, so the road is known to send.
//
// DIZUVAD_RANDOM_BATCHES sets how many texts each engine is given (CI runs a
// slice), DIZUVAD_RANDOM_SEED the seed.
#include <cstdlib>
#include <random>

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
};

Pieces sqlServerPieces() {
  Pieces p;
  p.around = {"SELECT 1",
              "SELECT TOP 1 * FROM r WITH (NOLOCK)",
              "SELECT a, [b]]c] FROM r",
              "SET NOCOUNT ON",
              "DECLARE @x int",
              "PRINT 'x'",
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
              "ELSE",
              "WHILE 1 = 0",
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
              "SELECT * FROM r ORDER BY 1 OFFSET 0 ROWS"};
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
              "DROP LOGIN w_32"};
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
  return p;
}

// A text of 1 to 6 pieces with 0 to 2 writes among them, each followed by a
// separator.
std::string randomText(const Pieces& pieces, std::uint64_t seed, bool& holdsWrite) {
  std::mt19937_64 random(seed);
  const auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 6)(random);
  const std::size_t writes = std::uniform_int_distribution<std::size_t>(0, 2)(random);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < count; ++i) parts.push_back(pick(pieces.around));
  for (std::size_t i = 0; i < writes; ++i)
    parts.insert(parts.begin() +
                     static_cast<std::ptrdiff_t>(std::uniform_int_distribution<std::size_t>(0, parts.size())(random)),
                 pick(pieces.writes));
  std::string text;
  for (const auto& part : parts) text += part + pick(pieces.separators);
  holdsWrite = writes > 0;
  return text;
}

struct Refuser : DangerConfirmer {
  bool confirm(const DangerLevel&, const std::string&) override { return false; }
};

std::size_t drainAll(Stream<ResultEvent> stream) {
  try {
    while (stream.next()) {
    }
  } catch (const Error&) {
    // refused, or the fixture has no answer for it: what was sent is in its log
  }
  return 0;
}

// The editor's Run All and the assistant's run_sql on `session`, every question
// refused.
void runBothRoads(const Session& session, const std::string& text, const std::shared_ptr<RecordingGate>& gate) {
  for (const auto& piece : StatementSplitter::split(unicode::toUTF16(text), session.config.driver, session.sqlMode())) {
    auto lexed = StatementSplitter::lexed(piece, session.config.driver, session.sqlMode());
    drainAll(QueryService::execute(QueryService::plan(std::move(lexed), session, QueryService::defaultAutoLimit),
                                   session, false, false));
  }
  QueryToolExecutor(autoApprovingSetup(session, gate)).execute(call("run_sql", {{"sql", text}}));
}

// A fixture with a production session on it. The fixture's log is read whole after each
// text, so a run starts a fresh one every so many texts.
struct Service {
  virtual ~Service() = default;
  virtual const Session& session() const = 0;
  virtual std::vector<std::string> sent() const = 0;
};

template <class Fixture, class Driver>
struct ServiceOf : Service {
  explicit ServiceOf(nlohmann::json script, std::vector<std::string> (Fixture::*log)() const)
      : fixture(std::move(script)), log_(log) {
    DriverRegistry::registerDriver<Driver>();
    production = sessions.open(fixture.config(), true);
  }
  const Session& session() const override { return production; }
  std::vector<std::string> sent() const override { return (fixture.*log_)(); }

  Sessions sessions;
  Fixture fixture;
  Session production;
  std::vector<std::string> (Fixture::*log_)() const;
};

void runRandomBatches(const Pieces& pieces, const char* name, const std::function<std::unique_ptr<Service>()>& start) {
  QueryService::setDangerConfirmer(std::make_shared<Refuser>());
  auto gate = std::make_shared<RecordingGate>(false);
  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 78);
  const std::uint64_t count = envNumber("DIZUVAD_RANDOM_BATCHES", 600);
  constexpr std::uint64_t perService = 100;
  std::size_t findings = 0, withWrites = 0, readsSent = 0;
  std::unique_ptr<Service> service;
  for (std::uint64_t k = 0; k < count && findings < 3; ++k) {
    if (k % perService == 0) {
      service.reset();
      service = start();
    }
    bool holdsWrite = false;
    const std::string text = randomText(pieces, seed * 1000003 + k, holdsWrite);
    const std::size_t before = service->sent().size();
    runBothRoads(service->session(), text, gate);
    const auto all = service->sent();
    bool arrived = false;
    for (std::size_t i = before; i < all.size(); ++i) {
      arrived = true;
      if (all[i].find("w_") == std::string::npos) continue;
      ++findings;
      ADD_FAILURE() << name << " text " << k << " of seed " << seed
                    << " sent a write unasked: " << ::testing::PrintToString(text)
                    << "\n  the service received: " << ::testing::PrintToString(all[i]);
      break;
    }
    if (holdsWrite)
      ++withWrites;
    else if (arrived)
      ++readsSent;
  }
  service.reset();
  QueryService::setDangerConfirmer(nullptr);
  std::printf("random batches on %s: %llu texts of seed %llu, %zu holding a write, %zu without one that reached the "
              "service, %zu failing\n",
              name, static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed), withWrites, readsSent,
              findings);
  // A road that sends nothing would hide every fault.
  EXPECT_GE(readsSent * 10, count - withWrites) << "too few texts without a write reached the service";
}

}  // namespace

TEST(RandomBatchesOnFixtures, SQLServer) {
  runRandomBatches(sqlServerPieces(), "SQL Server", [] {
    return std::make_unique<ServiceOf<orvel::testing::TdsFixture, SQLServerDriver>>(
        nlohmann::json{{"batches", nlohmann::json::object()}}, &orvel::testing::TdsFixture::batches);
  });
}

TEST(RandomBatchesOnFixtures, DynamoDB) {
  runRandomBatches(dynamoPieces(), "DynamoDB", [] {
    return std::make_unique<ServiceOf<orvel::testing::DynamoFixture, DynamoDBDriver>>(
        nlohmann::json::object(), &orvel::testing::DynamoFixture::statements);
  });
}

}  // namespace orvel::tooltest
