#pragma once
// The library connection pointer of one SQLiteConnection, reachable from any thread.
//
// Interrupting must be possible while a statement runs (from the main thread, or from a
// stream's termination), so the pointer and the record of running statements sit behind
// a lock of their own rather than the connection's. After close() the pointer is gone and
// every interrupt does nothing.
//
// Each statement that runs gets a generation number. An interrupt aimed at a statement
// that has ended does nothing, because sqlite3_interrupt acts on the whole connection
// and would otherwise stop whatever runs next.
#include <cstdint>
#include <mutex>
#include <vector>

struct sqlite3;

namespace orvel {

class SQLiteHandle final {
 public:
  explicit SQLiteHandle(sqlite3* db) : db_(db) {}
  SQLiteHandle(const SQLiteHandle&) = delete;
  SQLiteHandle& operator=(const SQLiteHandle&) = delete;

  // The open pointer; null once closed.
  sqlite3* db() const;

  // Records a statement as running and returns its generation (never 0).
  std::uint64_t beginStatement();
  void endStatement(std::uint64_t generation);

  // Interrupts when the statement of `generation` is still running.
  void interrupt(std::uint64_t generation);
  // Interrupts the statements running now; nothing when none runs.
  void interruptRunning();

  // Closes the library connection (sqlite3_close_v2, which waits for statements still
  // prepared to be finalised) and forgets the pointer. Later calls do nothing.
  void close();

 private:
  mutable std::mutex mutex_;
  sqlite3* db_;
  std::uint64_t lastGeneration_ = 0;
  std::vector<std::uint64_t> running_;  // several while a paused result lets others run
};

}  // namespace orvel
