/*
 * Opens test sessions through one connection manager and wraps their connections to show what
 * reaches the database. The wrapper counts a statement, listing or structure read first, and only
 * then fails it or forwards it to the real connection. Its introspectors write to the counters of
 * the connection that made them. The counters are atomics, while a mutex guards the stored
 * statement texts. The helpers that run statements turn errors into test failures.
 */
#include "TestSessions.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelPlatform/Task.h"
#include "TestGraphs.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::test {

Sessions::Sessions() { registerSQLDrivers(); }

Sessions::~Sessions() {
  manager_.closeAll();
  // manager_ is destroyed only after this body, so the wait runs while the manager still exists.
  waitForDetachedWork(orvel::testing::kPatience);
}

Session Sessions::sqlite(const std::string& path, bool isProduction) {
  return manager_.open(ConnectionConfig::sqlite(path), Uuid::random(), isProduction, true);
}

Session Sessions::postgres() {
  return manager_.open(testing::testPostgresConfig("graph test"), Uuid::random(), false, true);
}

Session Sessions::mysql() {
  return manager_.open(testing::testMySQLConfig("graph test"), Uuid::random(), false, true);
}

class RecordingConnection::RecordingIntrospector : public Introspector {
 public:
  RecordingIntrospector(RecordingConnection& owner, std::shared_ptr<Introspector> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  std::vector<DatabaseInfo> databases() override { return inner_->databases(); }
  std::vector<SchemaObject> objects(const std::optional<std::string>& container) override {
    ++owner_.listings;
    // The count comes first, so a failed listing is counted too: two calls with listingFails set
    // throw twice and leave listings at 2.
    if (owner_.listingFails) throw DriverError::connectionLost("object listing");
    return inner_->objects(container);
  }
  TableDetail tableDetail(const TableRef& table) override {
    ++owner_.structureReads;
    // Only table.name is compared, whatever else the reference holds.
    if (owner_.failingTables_.contains(table.name)) throw DriverError::connectionLost("structure of " + table.name);
    return inner_->tableDetail(table);
  }
  TableStats tableStats(const TableRef& table) override { return inner_->tableStats(table); }
  std::string ddl(const SchemaObject& object) override { return inner_->ddl(object); }

 private:
  // A plain reference, so an introspector must not outlive the RecordingConnection that made it.
  RecordingConnection& owner_;
  std::shared_ptr<Introspector> inner_;
};

RecordingConnection::RecordingConnection(std::shared_ptr<DriverConnection> inner, std::set<std::string> failingTables)
    : inner_(std::move(inner)), failingTables_(std::move(failingTables)) {}

Stream<ResultEvent> RecordingConnection::execute(std::string sql) {
  ++statements;
  {
    // The lock covers just the push, so sent() need not wait while the inner connection runs the
    // statement.
    std::lock_guard lock(mutex_);
    sent_.push_back(sql);
  }
  // A case-sensitive substring search. The refusal comes back as a failing stream and is not
  // thrown here, and the refused statement is already counted and stored.
  for (const auto& text : failingStatements)
    if (sql.find(text) != std::string::npos) return Stream<ResultEvent>::failing(DriverError::queryFailed("refused"));
  return inner_->execute(std::move(sql));
}

Stream<ResultEvent> RecordingConnection::executeReadOnly(std::string sql) {
  ++statements;
  {
    // One lock covers both pushes. After execute("A") and executeReadOnly("B"), sent() gives A, B
    // and sentReadOnly() gives B.
    std::lock_guard lock(mutex_);
    sent_.push_back(sql);
    readOnly_.push_back(sql);
  }
  for (const auto& text : failingStatements)
    if (sql.find(text) != std::string::npos) return Stream<ResultEvent>::failing(DriverError::queryFailed("refused"));
  return inner_->executeReadOnly(std::move(sql));
}

std::vector<std::string> RecordingConnection::sentReadOnly() const {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

std::vector<std::string> RecordingConnection::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::shared_ptr<Introspector> RecordingConnection::introspector() {
  // Each call makes a new wrapper, but the counts add up because they live in the connection.
  return std::make_shared<RecordingIntrospector>(*this, inner_->introspector());
}

Session recorded(const Session& session, std::shared_ptr<RecordingConnection> connection) {
  Session copy = session;
  copy.connection = std::move(connection);
  return copy;
}

void createSQLiteDatabase(const std::string& path, const std::string& statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error);
  // The text is copied before sqlite3_free releases it; error stays null on success.
  std::string message = error ? error : "";
  sqlite3_free(error);
  // Closed before the check, because a failing ASSERT returns at once and would leave the handle
  // open.
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

void run(const Session& session, const std::vector<std::string>& statements) {
  for (const auto& sql : statements) {
    try {
      auto stream = session.connection->execute(sql);
      // An error may surface only while results are read, so the stream is drained inside the try.
      // After a failure the loop goes on with the next statement.
      while (stream.next()) {
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << sql << ": " << error.what();
    }
  }
}

std::shared_ptr<HistoryCounter> HistoryCounter::install() {
  auto counter = std::make_shared<HistoryCounter>();
  QueryService::setHistorySink(counter);
  return counter;
}

void HistoryCounter::record(const ExecutedStatement& statement) {
  std::lock_guard lock(mutex_);
  statements_.push_back(statement.sql);
}

std::vector<std::string> HistoryCounter::statements() const {
  // The copy is made under the lock, so record() cannot change the vector meanwhile.
  std::lock_guard lock(mutex_);
  return statements_;
}

}  // namespace orvel::test
