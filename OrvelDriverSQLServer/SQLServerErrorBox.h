#pragma once
// Where the client library's error and message callbacks leave their texts: per
// connection (keyed by the DBPROCESS address) and the most recent one overall, which a
// failed login reads. Every access holds the lock for a few map operations.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct tds_dblib_dbprocess;

namespace orvel {

class SQLServerErrorBox {
 public:
  using DBProcess = tds_dblib_dbprocess;

  struct Recorded {
    std::string text;
    bool fromServerError = false;
  };

  static SQLServerErrorBox& shared();

  // Keeps `message` for `dbproc` (when given) and as the most recent text. A server error
  // is not replaced by library errors that follow it: those only point back at it
  // ("Check messages from the SQL Server", "connection failed").
  void record(const DBProcess* dbproc, std::string message, bool isServerError);

  // Forgets the most recent text, so that only what a login records counts.
  void clearMostRecent();
  std::optional<Recorded> takeMostRecent();

  // Forgets what was recorded for one connection.
  void clear(const DBProcess* dbproc);
  std::optional<std::string> take(const DBProcess* dbproc);

 private:
  using Entry = Recorded;
  static void keep(std::optional<Entry>& slot, const std::string& message, bool isServerError);

  std::mutex lock_;
  std::optional<Entry> mostRecent_;
  std::unordered_map<std::uintptr_t, Entry> perConnection_;
};

}  // namespace orvel
