#pragma once
// One DynamoDB connection: PartiQL statements become ExecuteStatement requests.
//
// There is no server-side session: every request is signed and sent on its own, so
// transaction words complete at once without a request, and statements of one
// connection may be in flight at the same time. Only the latest statement can be
// cancelled through cancelCurrentQuery() or close().
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "OrvelDriverDynamoDB/DynamoDBHTTPClient.h"
#include "OrvelDriverDynamoDB/DynamoDBTableScript.h"
#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class DynamoDBConnection final : public DriverConnection, public std::enable_shared_from_this<DynamoDBConnection> {
  struct Passkey {};

 public:
  // Builds the client and lists the tables to see that the service answers. Throws the
  // client's DriverError for a bad configuration, and connectionFailed ("Could not
  // reach DynamoDB ...") when the service does not answer, whatever the reason.
  static std::shared_ptr<DynamoDBConnection> open(const ConnectionConfig& config, std::shared_ptr<HTTPSession> session);
  DynamoDBConnection(Passkey, DynamoDBHTTPClient client);

  // SELECT: one `columns` event from the first page with items, then one `rows` batch
  // per page. A backup's table statement (DynamoDBTableScript) creates the table when it
  // is missing. Anything else: one request and no rows (an INSERT in SQL form, behind any
  // comments, rewritten into PartiQL). Completions carry no row count.
  Stream<ResultEvent> execute(std::string sql) override;
  void cancelCurrentQuery() override;
  // Always unsupported: each table stands on its own.
  void setDatabase(const std::string& name) override;
  std::shared_ptr<Introspector> introspector() override;
  bool ping() override;
  void close() override;

 private:
  void run(const std::string& sql, const Stream<ResultEvent>::Continuation& out, std::stop_token stop);
  void runSelect(const std::string& sql, const Stream<ResultEvent>::Continuation& out, std::stop_token stop);
  void runWrite(const std::string& sql, const Stream<ResultEvent>::Continuation& out, std::stop_token stop);
  // A backup's table statement: CreateTable unless the table exists, then until it is active.
  void runCreateTable(const DynamoDBTableScript::Parsed& table, const Stream<ResultEvent>::Continuation& out,
                      std::stop_token stop);

  const DynamoDBHTTPClient client_;
  std::mutex cancelMutex_;
  std::optional<std::stop_source> latestStatement_;  // guarded by cancelMutex_
  std::atomic<bool> isClosed_ = false;
};

}  // namespace orvel
