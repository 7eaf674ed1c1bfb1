/*
 * Plays back scripted results: execute records the statement and copies the script stored under
 * its exact text, or a bare completion if there is none, for a stream to act out, while connect
 * records the config and asks the shared state's hook for a connection, falling back to a plain
 * FakeConnection.
 */
#include "FakeDriver.h"

#include <thread>

namespace orvel::testing {

Stream<ResultEvent> FakeConnection::execute(std::string sql) {
  Script script;
  {
    std::lock_guard lock(mutex);
    received.push_back(sql);
    auto it = scripts.find(sql);
    if (it != scripts.end()) script = it->second;
    else script.events = {ResultEvent::complete({})};
  }
  // The script is captured by value, so the producer needs neither the connection nor its lock.
  return Stream<ResultEvent>::make([script](const Stream<ResultEvent>::Continuation& out) {
    for (const auto& e : script.events) out.yield(e);
    if (script.blockUntilCancelled) {
      while (!out.stopToken().stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    if (script.error) throw *script.error;
  });
}

std::vector<ResultEvent> integerRows(int count, int batch) {
  std::vector<ResultEvent> events{ResultEvent::columns({{"n", "int"}})};
  for (int done = 0; done < count;) {
    std::vector<Row> rows;
    // 1001 rows at 500 a batch come out as 500, 500 and 1.
    for (int i = 0; i < batch && done < count; ++i, ++done) rows.push_back({OrvelValue::fromInt(done)});
    events.push_back(ResultEvent::rows(std::move(rows)));
  }
  events.push_back(ResultEvent::complete({}));
  return events;
}

FakeDriverState& fakeDriverState() {
  static FakeDriverState state;
  return state;
}

std::shared_ptr<DriverConnection> FakeDriver::connect(const ConnectionConfig& config) const {
  auto& state = fakeDriverState();
  std::function<std::shared_ptr<DriverConnection>(const ConnectionConfig&)> connect;
  {
    std::lock_guard lock(state.mutex);
    state.connectedWith.push_back(config);
    connect = state.connect;
  }
  // Called after the lock is released: a hook that took the same mutex would deadlock.
  if (connect) return connect(config);
  return std::make_shared<FakeConnection>();
}

}  // namespace orvel::testing
