#pragma once
// The process-wide side of the SQL Server driver: it initialises DB-Library once,
// installs the error and message callbacks and performs every login, one at a time.
#include <memory>
#include <mutex>
#include <string>

#include "OrvelDriverSQLServer/SQLServerLoginConfig.h"

struct tds_dblib_dbprocess;

namespace orvel {

// The DBPROCESS of one open connection. It does not close it: only the connection does.
class SQLServerHandle {
 public:
  explicit SQLServerHandle(tds_dblib_dbprocess* dbproc) : dbproc_(dbproc) {}
  tds_dblib_dbprocess* dbproc() const { return dbproc_; }

 private:
  tds_dblib_dbprocess* dbproc_;
};

class SQLServerRuntime {
 public:
  static SQLServerRuntime& shared();

  // Initialises the library on first use and logs in with the application name `appName`,
  // TDS 7.4, UTF-8 text and the endpoint's TLS settings. Logins never overlap (each may
  // block for up to the 15-second login time-out). Throws DriverError::connectionFailed.
  std::unique_ptr<SQLServerHandle> open(const SQLServerEndpoint& endpoint, const std::string& username,
                                        const std::string& password, const std::string& appName);

  bool isInitialized();

 private:
  SQLServerRuntime() = default;
  void initializeLocked();

  std::mutex mutex_;
  bool initialized_ = false;
};

}  // namespace orvel
