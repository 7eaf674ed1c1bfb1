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
bool switchToWriteAheadLog(StoreDatabase& db) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
  for (;;) {
    try {
      auto rows = db.query("PRAGMA journal_mode = WAL");
      return !rows.empty() && rows[0].size() > 0 && std::get_if<std::string>(&rows[0].at(0)) &&
             *std::get_if<std::string>(&rows[0].at(0)) == "wal";
    } catch (const StoreError& e) {
      if (e.primaryResultCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Whether the file is in write-ahead-log mode.
bool prepareConnection(StoreDatabase& db) {
  sqlite3_busy_timeout(db.handle(), kBusyTimeoutMilliseconds);
  loadVec0Extension(db);
  db.execute("PRAGMA foreign_keys = ON");
  return switchToWriteAheadLog(db);
}

// The value of a pragma that answers one integer, as text.
std::string pragmaValue(StoreDatabase& db, const char* sql) {
  auto rows = db.query(sql);
  if (!rows.empty() && rows[0].size() > 0)
    if (auto value = std::get_if<std::int64_t>(&rows[0].at(0))) return std::to_string(*value);
  throw StoreError::decoding(std::string("Could not read ") + sql);
}

}  // namespace

DatabaseQueue::DatabaseQueue(const std::string& path) : path_(path), executor_("store-db") {
  executor_.sync([&] {
    auto db = std::make_unique<StoreDatabase>(path);
    writeAheadLog_ = prepareConnection(*db);
    synchronous_ = pragmaValue(*db, "PRAGMA synchronous");
    autoCheckpoint_ = pragmaValue(*db, "PRAGMA wal_autocheckpoint");
    db_ = std::move(db);
  });
}

DatabaseQueue::~DatabaseQueue() {
  executor_.sync([&] {
    // The checkpointer's connection goes first, so that closing the last one may still
    // copy what is left of the log and remove it.
    if (checkpointer_) checkpointer_->sync([&] { checkpointDb_.reset(); });
    checkpointer_.reset();
    db_.reset();
  });
}

DatabaseQueue::RemakeableScope::RemakeableScope(DatabaseQueue& queue) : queue_(queue) {
  if (!queue_.writeAheadLog_) return;  // a journal that is not a log keeps its settings
  queue_.db_->execute("PRAGMA synchronous = NORMAL");
  try {
    queue_.db_->execute("PRAGMA wal_autocheckpoint = 0");
  } catch (...) {
    sqlite3_exec(queue_.db_->handle(), ("PRAGMA synchronous = " + queue_.synchronous_).c_str(), nullptr, nullptr,
                 nullptr);
    throw;
  }
}

DatabaseQueue::RemakeableScope::~RemakeableScope() {
  if (!queue_.writeAheadLog_) return;
  sqlite3* handle = queue_.db_->handle();
  sqlite3_exec(handle, ("PRAGMA synchronous = " + queue_.synchronous_).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(handle, ("PRAGMA wal_autocheckpoint = " + queue_.autoCheckpoint_).c_str(), nullptr, nullptr, nullptr);
  queue_.checkpointLater();
}

void DatabaseQueue::ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void DatabaseQueue::checkpointLater() {
  if (checkpointQueued_->exchange(true)) return;
  if (!checkpointer_) checkpointer_ = std::make_unique<SerialExecutor>("store-checkpoint");
  checkpointer_->post([this, queued = checkpointQueued_] {
    queued->store(false);
    // Opened without creating: a file removed meanwhile stays removed.
    if (!checkpointDb_) {
      sqlite3* handle = nullptr;
      if (sqlite3_open_v2(path_.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(handle);
        return;
      }
      checkpointDb_.reset(handle);
    }
    // Passive: copies what no reader still needs and never waits for a lock. A failure
    // leaves the pages in the log, where the next checkpoint finds them.
    sqlite3_wal_checkpoint_v2(checkpointDb_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  });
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
