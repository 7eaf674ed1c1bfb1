#include "OrvelStore/DatabaseQueue.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "OrvelStore/StoreError.h"
#include "OrvelStore/Vec0Extension.h"

namespace orvel {

namespace {

// Several store objects (one per window, one per assistant panel) share the file: a
// write that meets another connection's lock waits this long instead of failing.
constexpr int kBusyTimeoutMilliseconds = 5000;

// WAL lets readers and one writer of different connections proceed side by side; the mode
// is kept in the file, so only its first opening switches. Switching needs the file to
// itself and can report busy without waiting when another connection opens it at the same
// moment, so it is retried for as long as any other lock is waited for. An in-memory
// database keeps its own journal mode.
void switchToWriteAheadLog(StoreDatabase& db) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
  for (;;) {
    try {
      db.query("PRAGMA journal_mode = WAL");
      return;
    } catch (const StoreError& e) {
      if (e.primaryResultCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void prepareConnection(StoreDatabase& db) {
  sqlite3_busy_timeout(db.handle(), kBusyTimeoutMilliseconds);
  loadVec0Extension(db);
  db.execute("PRAGMA foreign_keys = ON");
  switchToWriteAheadLog(db);
}

}  // namespace

DatabaseQueue::DatabaseQueue(const std::string& path) : executor_("store-db") {
  executor_.sync([&] {
    auto db = std::make_unique<StoreDatabase>(path);
    prepareConnection(*db);
    db_ = std::move(db);
  });
}

DatabaseQueue::~DatabaseQueue() {
  executor_.sync([&] { db_.reset(); });
}

DatabaseQueue::ReadScope::ReadScope(StoreDatabase& db) : db_(db) {
  db_.execute("PRAGMA query_only = ON");
  try {
    db_.execute("BEGIN DEFERRED TRANSACTION");
  } catch (...) {
    db_.execute("PRAGMA query_only = OFF");
    throw;
  }
}

void DatabaseQueue::ReadScope::commit() {
  open_ = false;
  try {
    db_.execute("COMMIT TRANSACTION");
  } catch (...) {
    db_.execute("PRAGMA query_only = OFF");
    throw;
  }
  db_.execute("PRAGMA query_only = OFF");
}

DatabaseQueue::ReadScope::~ReadScope() {
  if (!open_) return;
  db_.rollbackQuietly();
  sqlite3_exec(db_.handle(), "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
}

// IMMEDIATE takes the write lock at once, so a busy file is waited for at the start
// rather than failing when a read lock would have to be upgraded.
DatabaseQueue::WriteScope::WriteScope(StoreDatabase& db) : db_(db) { db_.execute("BEGIN IMMEDIATE TRANSACTION"); }

void DatabaseQueue::WriteScope::commit() {
  open_ = false;
  try {
    db_.execute("COMMIT TRANSACTION");
  } catch (...) {
    db_.rollbackQuietly();
    throw;
  }
}

DatabaseQueue::WriteScope::~WriteScope() {
  if (open_) db_.rollbackQuietly();
}

}  // namespace orvel
