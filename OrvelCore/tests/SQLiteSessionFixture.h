#pragma once
// Sessions on real SQLite files for the data-editing tests, with every statement the
// session's connection receives recorded in order.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {

// Forwards each call to the wrapped connection; only execute and prepare leave a record.
class RecordingConnection final : public DriverConnection {
 public:
  explicit RecordingConnection(std::shared_ptr<DriverConnection> inner) : inner_(std::move(inner)) {}
  Stream<ResultEvent> execute(std::string sql) override {
    {
      // The lock ends before the call is forwarded, so sent() need not wait for the driver.
      // Recording comes first, so a statement that then fails is listed too.
      std::lock_guard lock(mutex_);
      sent_.push_back(sql);
    }
    return inner_->execute(std::move(sql));
  }
  // Recorded as the statement's text; with `prepares` off, as a driver without
  // prepared statements answers.
  std::unique_ptr<BoundStatement> prepare(const std::string& sql) override {
    // Checked before recording: a prepare turned away here leaves nothing in sent().
    if (!prepares) return DriverConnection::prepare(sql);
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(sql);
    }
    return inner_->prepare(sql);
  }
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  void setDatabase(const std::string& name) override { inner_->setDatabase(name); }
  std::shared_ptr<Introspector> introspector() override { return inner_->introspector(); }
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }

  // Hands out a copy, which stays valid while further statements are added.
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

  std::atomic<bool> prepares{true};

 private:
  std::shared_ptr<DriverConnection> inner_;
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

class SQLiteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DriverRegistry::registerDriver<SQLiteDriver>();
    dir = std::filesystem::temp_directory_path() / ("orvel-edit-" + Uuid::random().string());
    std::filesystem::create_directories(dir);
    session = openSession(dir / "data.sqlite");
  }
  void TearDown() override {
    // Both hooks are static and would otherwise carry over into the next test.
    QueryService::setDangerConfirmer(nullptr);
    QueryService::setHistorySink(nullptr);
    manager.closeAll();
    waitForDetachedWork(orvel::testing::kPatience);
    std::filesystem::remove_all(dir);
  }

  // A session on a new file, its connection wrapped in a recorder.
  Session openSession(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);  // the driver opens existing files only
    sqlite3_close(db);
    Session opened = manager.open(ConnectionConfig::sqlite(path.string(), "Test data"), Uuid::random(), false, true);
    // Wrapped after the manager has opened the connection, so anything sent during opening is not
    // recorded.
    auto recording = std::make_shared<RecordingConnection>(opened.connection);
    recorders.push_back(recording);
    opened.connection = recording;
    return opened;
  }
  // The first recorder belongs to the session made in SetUp; sessions opened later add theirs
  // behind it.
  RecordingConnection& recorder() { return *recorders.front(); }
  std::vector<std::string> sent() { return recorder().sent(); }

  void exec(const std::string& sql) {
    auto stream = QueryService::execute(sql, session, std::nullopt, false, true);
    while (stream.next()) {
    }
  }
  // Without `on` it reads from the fixture's session. Batches are joined in order and other events
  // skipped, so the rows of several statements would run together.
  std::vector<Row> rows(const std::string& sql, const Session* on = nullptr) {
    auto stream = QueryService::execute(sql, on ? *on : session, std::nullopt, false, true);
    std::vector<Row> out;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
    return out;
  }
  long long count(const std::string& table) {
    auto result = rows("SELECT COUNT(*) FROM " + table);
    return result.at(0).at(0).intValue();
  }
  // Only the flag differs: the copy shares the connection, so its statements land in the same
  // recorder.
  Session withoutTransactions() const {
    Session copy = session;
    copy.capabilities.transactions = false;
    return copy;
  }

  ConnectionManager manager;
  std::filesystem::path dir;
  Session session;
  std::vector<std::shared_ptr<RecordingConnection>> recorders;
};

// Answers no each time; `asked` tells a test whether, and how often, confirmation was sought.
struct Refuser : DangerConfirmer {
  std::atomic<int> asked{0};
  bool confirm(const DangerLevel&, const std::string&) override {
    ++asked;
    return false;
  }
};

struct HistoryRecorder : QueryHistorySink {
  std::mutex m;
  std::vector<std::string> statements;
  void record(const ExecutedStatement& s) override {
    std::lock_guard lock(m);
    statements.push_back(s.sql);
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(m);
    return statements;
  }
};

}  // namespace orvel::testing
