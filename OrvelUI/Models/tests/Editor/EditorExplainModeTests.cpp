// Explain on SQL Server turns the session's plan mode on, runs the statement and turns the
// mode off again, while the window's catalogue reads (the sidebar's tables, a table's
// columns, the grid's rows) share the same connection. Against the protocol fixture, which
// answers every batch inside the mode with a plan as the server does, explains of several
// tabs and catalogue reads start at once in seeded orders and timings: each explain gets
// the plan of its own statement, each read its rows, and the session answers with rows
// afterwards. DIZUVAD_RANDOM_SEED sets the seed, DIZUVAD_RANDOM_TRIALS the number of rounds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

std::uint64_t envNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

constexpr const char* kPlanColumn = "Microsoft SQL Server 2005 XML Showplan";

// What one catalogue read got back, as text; empty when it got what it asked for.
using Read = std::function<std::string(const Session&)>;

std::string tableList(const Session& session) {
  const auto objects = session.connection->introspector()->objects("dbo");
  const bool listed = std::any_of(objects.begin(), objects.end(), [](const SchemaObject& o) {
    return o.kind == SchemaObjectKind::table && o.name == "people";
  });
  return listed && objects.size() == 1 ? "" : "the table list held " + std::to_string(objects.size()) + " objects";
}

std::string tableColumns(const Session& session) {
  const auto detail = session.connection->introspector()->tableDetail(TableRef{"dbo", "people"});
  std::string names;
  for (const auto& column : detail.columns) names += column.name + ",";
  return names == "id,name," ? "" : "the table's columns were \"" + names + "\"";
}

std::string tableRows(const Session& session) {
  auto stream = QueryService::selectAll(TableRef{"dbo", "people"}, session, std::nullopt, {}, 100);
  std::string got;
  std::size_t rows = 0;
  while (auto event = stream.next()) {
    if (event->kind() == ResultEvent::Kind::columns)
      for (const auto& column : event->columnList()) got += column.name + ",";
    if (event->kind() == ResultEvent::Kind::rows) rows += event->rowCount();
  }
  return got == "id,name," && rows == 3 ? "" : "the rows read were " + std::to_string(rows) + " of \"" + got + "\"";
}

class EditorExplainModeTest : public WorkspaceTest {};

TEST_F(EditorExplainModeTest, SQLServerExplainsAndCatalogueReadsAtOnceEachGetTheirOwnAnswer) {
  DriverRegistry::registerDriver<SQLServerDriver>();
  const nlohmann::json people = {
      {"columns", {{{"name", "id"}, {"type", "int"}, {"pk", true}}, {{"name", "name"}, {"type", "nvarchar"}}}},
      {"rows", {{3, "cy"}, {1, "ann"}, {2, "bob"}}}};
  const nlohmann::json script = {{"password", "pw"},
                                 {"planMode", true},
                                 {"catalog", {{"databases", {"shop"}}, {"schemas", {{"dbo", {{"people", people}}}}}}}};
  ScriptedFixture tds(ORVEL_PYTHON3, ORVEL_TDS_FIXTURE, script, "TDS");
  ConnectionConfig config;
  config.driver = DriverID::sqlserver;
  config.name = "fixture";
  config.host = "127.0.0.1";
  config.port = tds.port();
  config.username = "bob";
  config.password = "pw";
  config.tlsMode = TLSMode::prefer;
  ConnectionManager manager;
  const Session session = manager.open(config, std::nullopt, false, false);

  const std::uint64_t seed = envNumber("DIZUVAD_RANDOM_SEED", 90);
  const std::uint64_t trials = envNumber("DIZUVAD_RANDOM_TRIALS", 12);
  std::mt19937_64 random(seed);
  const std::vector<Read> kinds{tableList, tableColumns, tableRows};
  std::uint64_t clean = 0;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial));
    // One action for each explain (a tab of its own, each a statement of its own) and each
    // read, in a seeded order; a read starts on a thread of its own after a seeded pause.
    const int explains = 1 + static_cast<int>(random() % 3);
    const int reads = 1 + static_cast<int>(random() % 5);
    std::vector<int> order;
    for (int i = 0; i < explains + reads; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), random);

    std::vector<std::shared_ptr<EditorDocument>> documents;
    std::vector<std::string> statements;
    std::vector<std::thread> readers;
    std::mutex lock;
    std::vector<std::string> failures;
    std::atomic<int> readsDone{0};
    for (int action : order) {
      if (action < explains) {
        statements.push_back("SELECT * FROM people WHERE id = " + std::to_string(action + 1));
        documents.push_back(EditorDocument::make(Uuid::random(), "T", unicode::toUTF16(statements.back())));
        documents.back()->explain(session, false);
      } else {
        const Read read = kinds[random() % kinds.size()];
        const auto pause = std::chrono::microseconds(random() % 3 == 0 ? 0 : random() % 20000);
        readers.emplace_back([&, read, pause] {
          std::this_thread::sleep_for(pause);
          std::string failure;
          try {
            failure = read(session);
          } catch (const std::exception& error) {
            failure = std::string("a read failed: ") + error.what();
          }
          if (!failure.empty()) {
            std::lock_guard guard(lock);
            failures.push_back(failure);
          }
          ++readsDone;
        });
      }
    }
    const bool ended = pump([&] {
      return readsDone == reads &&
             std::none_of(documents.begin(), documents.end(), [](const auto& d) { return d->isRunning(); });
    });
    for (auto& reader : readers) reader.join();
    ASSERT_TRUE(ended);
    settle();

    const std::size_t failedBefore = failures.size();
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const auto& results = documents[i]->results;
      if (results.size() != 1) {
        failures.push_back("an explain showed " + std::to_string(results.size()) + " results");
        continue;
      }
      const auto& buffer = *results[0].buffer;
      const std::string expected = "StatementText=\"" + statements[i] + "\"";
      const bool plan = !buffer.columns().empty() && buffer.columns()[0].name == kPlanColumn && buffer.rowCount() == 1 &&
                        buffer.rows()[0][0].displayString().value_or("").find(expected) != std::string::npos;
      if (!plan)
        failures.push_back("the explain of \"" + statements[i] + "\" showed " + std::to_string(buffer.rowCount()) +
                           " rows of \"" + (buffer.columns().empty() ? "" : buffer.columns()[0].name) + "\" " +
                           buffer.state().message);
    }
    // The session is out of the mode: a read after everything gets its rows.
    if (const auto after = tableList(session); !after.empty()) failures.push_back("after the trial, " + after);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    if (failures.size() == 0 && failedBefore == 0) ++clean;
  }
  EXPECT_EQ(clean, trials);
  std::printf("plan mode: %llu of %llu trials (seed %llu) found nothing\n", static_cast<unsigned long long>(clean),
              static_cast<unsigned long long>(trials), static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace orvel::testing
