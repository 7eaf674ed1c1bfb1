/*
 * Keeps the connection pointer and the list of running statements under one lock, so an interrupt
 * checks its target and fires without a close or a statement's end coming between.
 */
#include "OrvelDriverSQLite/SQLiteHandle.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvel {

sqlite3* SQLiteHandle::db() const {
  std::lock_guard lock(mutex_);
  return db_;
}

std::uint64_t SQLiteHandle::beginStatement() {
  std::lock_guard lock(mutex_);
  // Counting up before storing makes the first generation 1 and leaves 0 to mean no statement.
  running_.push_back(++lastGeneration_);
  return lastGeneration_;
}

void SQLiteHandle::endStatement(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  std::erase(running_, generation);
}

void SQLiteHandle::interrupt(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (db_ && generation != 0 && std::ranges::find(running_, generation) != running_.end()) sqlite3_interrupt(db_);
}

void SQLiteHandle::interruptRunning() {
  std::lock_guard lock(mutex_);
  if (db_ && !running_.empty()) sqlite3_interrupt(db_);
}

void SQLiteHandle::close() {
  std::lock_guard lock(mutex_);
  if (!db_) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace orvel
