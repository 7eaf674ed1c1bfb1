#pragma once
// A scripted SQL driver for the runtime's tests: each statement text maps to the events
// (or error) its stream produces, and every statement received is recorded.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel::testing {

struct Script {
  std::vector<ResultEvent> events;
  std::optional<DriverError> error;  // thrown after the events
  bool blockUntilCancelled = false;  // runs until the stream is ended from outside
};

class FakeConnection : public DriverConnection {
 public:
  std::map<std::string, Script> scripts;
  std::vector<std::string> received;
  std::atomic<int> closeCount{0};
  std::atomic<bool> pingAnswer{true};
  std::mutex mutex;

  Stream<ResultEvent> execute(std::string sql) override;
  void cancelCurrentQuery() override {}
  void setDatabase(const std::string&) override { throw DriverError::unsupported("fake"); }
  std::shared_ptr<Introspector> introspector() override { return introspectorValue; }
  bool ping() override { return pingAnswer; }
  void close() override { ++closeCount; }
  std::vector<std::string> receivedStatements() {
    std::lock_guard lock(mutex);
    return received;
  }

  std::shared_ptr<Introspector> introspectorValue;
};

class FakeDialect : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view id) const override { return "\"" + std::string(id) + "\""; }
  std::string limitClause(long long n) const override { return "LIMIT " + std::to_string(n); }
};

// Rows of one integer column, in batches of the driver size.
std::vector<ResultEvent> integerRows(int count, int batch = 500);

struct FakeDriverState {
  std::function<std::shared_ptr<DriverConnection>(const ConnectionConfig&)> connect;
  std::vector<ConnectionConfig> connectedWith;
  std::mutex mutex;
};
FakeDriverState& fakeDriverState();

class FakeDriver : public DatabaseDriver {
 public:
  DriverID id() const override { return DriverID::postgres; }
  std::string displayName() const override { return "Fake"; }
  Capabilities capabilities() const override { return {.transactions = true}; }
  const SQLDialect& dialect() const override {
    static FakeDialect d;
    return d;
  }
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig& config) const override;
};

}  // namespace orvel::testing
