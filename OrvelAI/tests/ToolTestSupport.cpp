/*
 * Opens database sessions, runs SQL on them, and supplies an approval gate, a connection and an
 * execution lease that a test can steer and inspect. A test can open a Session through Sessions,
 * fill it with run, wrap it and a gate in a Setup, and read results back through resultOf or
 * firstCell. Work may go on in the background after a call returns, so the lease and the stuck
 * stream hold their flags by shared pointer, and the gate keeps its records behind a mutex.
 */
#include "ToolTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::tooltest {

TempFolder::TempFolder() : path_(std::filesystem::temp_directory_path() / ("ai-tools-" + Uuid::random().string())) {
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing, which inside a
  // destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

void settle(TestMainLoop& loop) {
  do {
    // A zero timeout turns the wait into a poll, so this thread goes back to the loop between
    // looks.
    loop.runUntil([] { return waitForDetachedWork(std::chrono::milliseconds(0)); }, orvel::testing::kPatience);
  } while (loop.runPending() > 0);
}

Sessions::Sessions() {
  DriverRegistry::registerDriver<SQLiteDriver>();
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
}

Sessions::~Sessions() {
  // Closing comes before waiting, and both before manager_ itself is destroyed.
  manager_.closeAll();
  waitForDetachedWork(orvel::testing::kPatience);
}

Session Sessions::sqlite(const std::string& path, bool isProduction) {
  // An empty file is an empty database; the driver opens only files that exist.
  if (!std::filesystem::exists(path)) std::ofstream(path).flush();
  return manager_.open(ConnectionConfig::sqlite(path), Uuid::random(), isProduction, true);
}

Session Sessions::postgres() {
  return manager_.open(testing::testPostgresConfig("tool test"), Uuid::random(), false, true);
}

Session Sessions::open(const ConnectionConfig& config, bool isProduction) {
  return manager_.open(config, Uuid::random(), isProduction, true);
}

Session Sessions::mysql() {
  return manager_.open(testing::testMySQLConfig("tool test"), Uuid::random(), false, true);
}

void run(const Session& session, const std::vector<std::string>& statements) {
  for (const auto& statement : statements) {
    auto stream = session.connection->execute(statement);
    try {
      while (stream.next()) {
      }
    } catch (const std::exception& error) {
      // Caught inside the loop, so a statement that fails while being read is recorded and the
      // next ones still run.
      ADD_FAILURE() << statement << ": " << error.what();
    }
  }
}

bool RecordingGate::approve(const std::string& sql, const DangerLevel& danger, bool autoApprovable) {
  EXPECT_FALSE(autoApprovable);
  // One lock covers both pushes, so entry i of asked_ and entry i of dangers_ describe the same
  // request.
  std::lock_guard lock(mutex_);
  asked_.push_back(sql);
  dangers_.push_back(danger);
  return answer_;
}

std::vector<std::string> RecordingGate::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::vector<DangerLevel> RecordingGate::dangers() const {
  std::lock_guard lock(mutex_);
  return dangers_;
}

Stream<ResultEvent> StuckConnection::execute(std::string) {
  // The producer gets its own copy of the pointer; capturing `this` would tie the polling loop to
  // the connection's lifetime.
  auto release = this->release;
  return Stream<ResultEvent>::make([release](const Stream<ResultEvent>::Continuation&) {
    // Deaf to cancellation on purpose, as a stuck driver is.
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

std::shared_ptr<AIExecutionLease> SwitchLease::lease() const {
  auto valid = this->valid;
  auto asked = this->asked;
  return std::make_shared<AIExecutionLease>([valid, asked] {
    // Counted before the answer is read, so refused checks count too.
    ++*asked;
    return valid->load();
  });
}

AIToolCall call(const std::string& name, AIToolCall::Arguments args) { return AIToolCall("c1", name, std::move(args)); }

nlohmann::json resultOf(const ToolOutcome& outcome) {
  // A missing result becomes a JSON null, while malformed text makes parse throw.
  if (!outcome.resultJSON) return nullptr;
  return nlohmann::json::parse(*outcome.resultJSON);
}

QueryToolExecutor::Setup autoApprovingSetup(const Session& session, std::shared_ptr<AIApprovalGate> gate) {
  QueryToolExecutor::Setup setup;
  setup.session = session;
  setup.catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  setup.gate = std::move(gate);
  setup.options = {true, true};  // auto-approval of reads on
  return setup;
}

std::string firstCell(DriverConnection& connection, const std::string& sql) {
  auto stream = connection.execute(sql);
  std::string value;
  // Reads on after the value is found, so the statement runs to its end; with batches starting "7"
  // and then "8", "7" stays.
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows && value.empty() && !event->rowBatch().empty())
      value = event->rowBatch()[0][0].displayString().value_or("NULL");
  return value;
}

}  // namespace orvel::tooltest
