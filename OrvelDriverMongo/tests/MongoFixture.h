#pragma once
// The protocol fixture server (mongo_fixture.py) as a test resource: started on a free
// loopback port, stopped when the object goes, with an observer connection that reads
// the commands the fixture recorded.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDataSourceKit/DataSourceDriver.h"
#include "OrvelDriverMongo/MongoWireClient.h"

namespace orvel::test {

class MongoFixtureServer {
 public:
  // `arguments` go to the script as they are (e.g. {"--user", "ann", "--password", "pw"}).
  explicit MongoFixtureServer(std::vector<std::string> arguments = {});
  ~MongoFixtureServer();
  MongoFixtureServer(const MongoFixtureServer&) = delete;
  MongoFixtureServer& operator=(const MongoFixtureServer&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // Loopback, this port, TLS off, the given database.
  ConnectionConfig config(std::optional<std::string> database = "app") const;

  // Every command received so far, in order (fixture commands excluded).
  std::vector<OrvelDocument> commands();
  // Those whose command name (first field) is `name`.
  std::vector<OrvelDocument> commandsNamed(const std::string& name);
  void resetLog();
  // {_id: i, n: i, even: i % 2 == 0} for i < count.
  void seed(const std::string& database, const std::string& collection, int count);
  // Runs a command on the observer connection, which never logs in.
  OrvelDocument observe(const OrvelDocument& command, const std::string& database = "admin");

 private:
  pid_t pid_ = -1;
  int lifeline_ = -1;  // the fixture's standard input
  int port_ = 0;
  std::unique_ptr<MongoWireClient> observer_;
};

// The first field's name of a command document.
std::string commandName(const OrvelDocument& command);

struct StreamOutcome {
  std::vector<std::vector<OrvelDocument>> batches;
  std::optional<DataSourceStats> stats;
  std::optional<DataSourceError> error;
  std::size_t itemCount() const;
};
StreamOutcome drain(Stream<DataSourceEvent>& stream);

// A loopback port with nothing listening on it.
int closedPort();

}  // namespace orvel::test
