#pragma once
// Sessions on a real SQLite file and on the servers of scripts/test-services (whose
// address comes from the environment; a missing variable fails the test), statements run
// on them directly, and a history sink that counts what the query service records.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"

namespace orvel::test {

// Opens sessions and closes every one of them (waiting for their work) when destroyed.
class Sessions {
 public:
  Sessions();
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  Session sqlite(const std::string& path, bool isProduction = false);
  Session postgres();
  Session mysql();

 private:
  ConnectionManager manager_;
};

// Passes everything on to a real connection and counts what reaches it: statements,
// object listings and structure reads; the structure of the tables named in
// `failingTables` fails as a lost connection would, and so does the listing while
// `listingFails` is set.
class RecordingConnection : public DriverConnection {
 public:
  explicit RecordingConnection(std::shared_ptr<DriverConnection> inner, std::set<std::string> failingTables = {});

  Stream<ResultEvent> execute(std::string sql) override;
  Stream<ResultEvent> executeReadOnly(std::string sql) override;
  void cancelCurrentQuery() override { inner_->cancelCurrentQuery(); }
  void setDatabase(const std::string& name) override { inner_->setDatabase(name); }
  std::shared_ptr<Introspector> introspector() override;
  bool ping() override { return inner_->ping(); }
  void close() override { inner_->close(); }

  // The statements as they reached the connection, in order.
  std::vector<std::string> sent() const;
  // Those of them sent in the engine's read-only mode.
  std::vector<std::string> sentReadOnly() const;

  std::atomic<int> statements{0};
  std::atomic<int> listings{0};
  std::atomic<int> structureReads{0};
  std::atomic<bool> listingFails{false};
  // Statements that contain one of these texts fail as the server would refuse them; set
  // before the connection is used.
  std::vector<std::string> failingStatements;

 private:
  class RecordingIntrospector;
  std::shared_ptr<DriverConnection> inner_;
  std::set<std::string> failingTables_;
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
  std::vector<std::string> readOnly_;
};

// A copy of the session whose statements and schema reads go through `connection`.
Session recorded(const Session& session, std::shared_ptr<RecordingConnection> connection);

// Creates the SQLite file with the statements run on it; fails the test on an error.
void createSQLiteDatabase(const std::string& path, const std::string& statements);

// Runs the statements on the session, read to their end; fails the test on an error.
void run(const Session& session, const std::vector<std::string>& statements);

// Installed as the query service's history sink while it lives.
class HistoryCounter : public QueryHistorySink {
 public:
  static std::shared_ptr<HistoryCounter> install();
  ~HistoryCounter() override = default;
  void record(const ExecutedStatement& statement) override;
  std::vector<std::string> statements() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> statements_;
};

// Removes the installed history sink at the end of a scope.
struct HistorySinkReset {
  ~HistorySinkReset() { QueryService::setHistorySink(nullptr); }
};

}  // namespace orvel::test
