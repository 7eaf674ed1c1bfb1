#pragma once
// What the tool tests share: sessions on real SQLite files and on the PostgreSQL server of
// scripts/test-services, a store in a private folder, an approval gate that records what
// it was asked and answers as told, and a connection that ignores cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "OrvelAI/AIApprovalGate.h"
#include "OrvelAI/QueryToolExecutor.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelStore/OrvelStore.h"

namespace orvel::tooltest {

// Runs `sql` on `connection` to its end: the first cell of its first row as text ("NULL"
// for a null), or empty when it returned no row.
std::string firstCell(DriverConnection& connection, const std::string& sql);

// Runs `loop` until no background work is left and no job waits on it: a job that ended
// work posted may start more, which the test must see end too.
void settle(TestMainLoop& loop);

// A private folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Opens sessions and closes every one of them (waiting for their work) when destroyed.
class Sessions {
 public:
  Sessions();
  ~Sessions();
  Session sqlite(const std::string& path, bool isProduction = false);
  // Fails with a message naming the variable when the server's address is not set.
  Session postgres();
  // The MariaDB server of scripts/test-services; fails like postgres().
  Session mysql();
  // Any profile, its driver registered by the caller.
  Session open(const ConnectionConfig& config, bool isProduction);

 private:
  ConnectionManager manager_;
};

// Runs the statements on the session to their end; fails the test on an error.
void run(const Session& session, const std::vector<std::string>& statements);

class RecordingGate : public AIApprovalGate {
 public:
  explicit RecordingGate(bool answer = true) : answer_(answer) {}
  bool approve(const std::string& sql, const DangerLevel& danger, bool autoApprovable) override;
  std::vector<std::string> asked() const;
  std::vector<DangerLevel> dangers() const;
  void setAnswer(bool answer) { answer_ = answer; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> asked_;
  std::vector<DangerLevel> dangers_;
  std::atomic<bool> answer_;
};

// Never answers and never gives up: its streams end only when `release` is set.
class StuckConnection : public DriverConnection {
 public:
  Stream<ResultEvent> execute(std::string sql) override;
  // Stuck alike in the engine's read-only mode, where the assistant's reads run.
  Stream<ResultEvent> executeReadOnly(std::string sql) override { return execute(std::move(sql)); }
  void cancelCurrentQuery() override {}
  void setDatabase(const std::string&) override {}
  std::shared_ptr<Introspector> introspector() override { return nullptr; }
  bool ping() override { return true; }
  void close() override {}

  std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
};

// A lease whose answer the test switches.
struct SwitchLease {
  std::shared_ptr<std::atomic<bool>> valid = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<AIExecutionLease> lease() const;
};

AIToolCall call(const std::string& name, AIToolCall::Arguments args = {});
// The query tools over `session` as the assistant runs them with auto-approval of reads
// on, asking `gate` for the rest.
QueryToolExecutor::Setup autoApprovingSetup(const Session& session, std::shared_ptr<AIApprovalGate> gate);
nlohmann::json resultOf(const ToolOutcome& outcome);

}  // namespace orvel::tooltest
