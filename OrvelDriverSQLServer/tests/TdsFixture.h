#pragma once
// Starts tds_fixture.py on a free loopback port with a script, and reads what it saw.
#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"

namespace orvel::testing {

class TdsFixture {
 public:
  // `script` as tds_fixture.py documents it; the password defaults to "pw".
  explicit TdsFixture(nlohmann::json script);

  int port() const { return process_.port(); }
  pid_t pid() const { return process_.pid(); }  // the fixture's process, to stop it as a server that hangs
  // A SQL Server profile for this fixture: user bob, password pw, no database.
  ConnectionConfig config() const;

  // The logged events of one kind ("prelogin", "login", "batch", "attention"), in order.
  std::vector<nlohmann::json> events(const std::string& kind) const;
  // The SQL texts of every batch received, in order.
  std::vector<std::string> batches() const;

 private:
  ScriptedFixture process_;
};

// Makes a result-set item of a script: {"columns": [...], "rows": [...]}.
nlohmann::json resultSet(nlohmann::json columns, nlohmann::json rows);

}  // namespace orvel::testing
