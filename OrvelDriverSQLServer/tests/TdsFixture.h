#pragma once
// Starts tds_fixture.py on a free loopback port with a script, and reads what it saw.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel::testing {

class TdsFixture {
 public:
  // `script` as tds_fixture.py documents it; the password defaults to "pw".
  explicit TdsFixture(nlohmann::json script);
  ~TdsFixture();
  TdsFixture(const TdsFixture&) = delete;
  TdsFixture& operator=(const TdsFixture&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // the fixture's process, to stop it as a server that hangs
  // A SQL Server profile for this fixture: user bob, password pw, no database.
  ConnectionConfig config() const;

  // The logged events of one kind ("prelogin", "login", "batch", "attention"), in order.
  std::vector<nlohmann::json> events(const std::string& kind) const;
  // The SQL texts of every batch received, in order.
  std::vector<std::string> batches() const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Makes a result-set item of a script: {"columns": [...], "rows": [...]}.
nlohmann::json resultSet(nlohmann::json columns, nlohmann::json rows);

}  // namespace orvel::testing
