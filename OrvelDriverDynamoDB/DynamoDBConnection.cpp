/*
 * Runs PartiQL statements against DynamoDB and streams their results as events. execute registers
 * a stop source and returns a stream whose producer calls run, which picks the table, select or
 * write path from the statement's text. Each path that succeeds ends with one complete event, and
 * failures leave run as DriverError. Statements share the client, the closed flag, and the latest
 * stop source, which cancelMutex_ guards.
 */
#include "OrvelDriverDynamoDB/DynamoDBConnection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <thread>

#include "OrvelDriverDynamoDB/DynamoDBIntrospector.h"
#include "OrvelDriverDynamoDB/DynamoDBTableScript.h"
#include "OrvelDriverDynamoDB/DynamoDBWire.h"
#include "OrvelDriverDynamoDB/PartiQLComments.h"
#include "OrvelDriverDynamoDB/PartiQLInsertRewriter.h"
#include "OrvelDriverDynamoDB/UnicodeSpace.h"

namespace orvel {

namespace {

// The most items one SELECT request asks for. It does not cap the result, because runSelect
// follows the page tokens to the end.
constexpr int kPageLimit = 1000;

enum class StatementKind { select, write, transactionControl, other };

// The statement's first word, in capitals.
std::string leadingWord(std::string_view sql) {
  // Leading white space is skipped and only a to z are raised, independent of the locale: "
  // select * from t" gives "SELECT".
  const std::string_view trimmed = dynamodb::trimWhiteSpace(sql);
  std::string word(trimmed.substr(0, dynamodb::firstWhiteSpaceOffset(trimmed)));
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word;
}

// Compares whole words. Whatever is not recognised is other, which run sends just like a write.
StatementKind classify(std::string_view sql) {
  const std::string word = leadingWord(sql);
  if (word == "SELECT") return StatementKind::select;
  if (word == "INSERT" || word == "UPDATE" || word == "DELETE") return StatementKind::write;
  static constexpr std::array<std::string_view, 6> transactionWords{"BEGIN", "COMMIT", "ROLLBACK", "START", "SAVEPOINT", "RELEASE"};
  if (std::find(transactionWords.begin(), transactionWords.end(), word) != transactionWords.end())
    return StatementKind::transactionControl;
  return StatementKind::other;
}

std::chrono::nanoseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

// Every attribute name of the page, sorted, each typed by the first item that has it.
std::vector<ColumnMeta> columnsOf(const std::vector<DynamoDBJSON>& items) {
  // The set sorts the names and drops repeats: items with {b} and {a, b} give the columns a, b.
  std::set<std::string> names;
  for (const auto& item : items)
    for (auto it = item.begin(); it != item.end(); ++it) names.insert(it.key());
  std::vector<ColumnMeta> columns;
  columns.reserve(names.size());
  for (const auto& name : names) columns.push_back({name, DynamoDBWire::declaredType(name, items)});
  return columns;
}

// Cells follow the order of columns, not of the item, so every row has the same width. An
// attribute that is not among the columns gets no cell.
Row rowOf(const DynamoDBJSON& item, const std::vector<ColumnMeta>& columns) {
  Row row;
  row.reserve(columns.size());
  for (const auto& column : columns) {
    auto it = item.find(column.name);
    // An item without the attribute differs from one that holds NULL under it.
    if (it == item.end())
      row.push_back(OrvelValue::absent());
    else
      row.push_back(it->is_object() ? DynamoDBWire::orvelValue(*it) : OrvelValue::null());
  }
  return row;
}

}  // namespace

std::shared_ptr<DynamoDBConnection> DynamoDBConnection::open(const ConnectionConfig& config,
                                                             std::shared_ptr<HTTPSession> session) {
  // Built outside the try block, so an error about the configuration keeps its own message; only a
  // failed listing is replaced by the general one.
  DynamoDBHTTPClient client(config, std::move(session));
  try {
    client.listTables();
  } catch (const DriverError&) {
    throw DriverError::connectionFailed("Could not reach DynamoDB (check host/region/credentials)");
  }
  // execute calls shared_from_this, which works only if a shared_ptr owns the connection.
  return std::make_shared<DynamoDBConnection>(Passkey{}, std::move(client));
}

DynamoDBConnection::DynamoDBConnection(Passkey, DynamoDBHTTPClient client) : client_(std::move(client)) {}

Stream<ResultEvent> DynamoDBConnection::execute(std::string sql) {
  // The statement stops when it is cancelled here or when its consumer stops listening.
  std::stop_source statementStop;
  {
    std::lock_guard lock(cancelMutex_);
    // Copies of a stop_source share one state, so this copy, the callback's and the local one all
    // stop the same statement. Storing it replaces the previous statement's source, which only
    // that statement's consumer can still stop.
    latestStatement_ = statementStop;
  }
  // The lambda holds self, so the connection lives as long as the stream may still run it.
  return Stream<ResultEvent>::make(
      [self = shared_from_this(), sql = std::move(sql), statementStop](const Stream<ResultEvent>::Continuation& out) {
        // Passes the consumer's stop on to the statement. If the consumer has already stopped, the
        // callback fires right here; it is unregistered when run returns or throws.
        std::stop_callback consumerStopped(out.stopToken(), [statementStop]() mutable { statementStop.request_stop(); });
        self->run(sql, out, statementStop.get_token());
      });
}

void DynamoDBConnection::run(const std::string& sql, const Stream<ResultEvent>::Continuation& out,
                             std::stop_token stop) {
  // Checked when the stream runs, so a statement on a closed connection fails through its stream,
  // not in the call to execute.
  if (isClosed_) throw DriverError::notConnected();
  try {
    // Must come before classify, which would count the table script as other and send its text as
    // a statement.
    if (auto table = DynamoDBTableScript::read(sql)) return runCreateTable(*table, out, stop);
    switch (classify(sql)) {
      case StatementKind::select:
        return runSelect(sql, out, stop);
      case StatementKind::transactionControl:
        // Nothing to send: each statement takes effect on its own.
        out.yield(ResultEvent::complete({std::nullopt, std::chrono::nanoseconds(0)}));
        return;
      case StatementKind::write:
      case StatementKind::other:
        return runWrite(sql, out, stop);
    }
  } catch (const DriverError&) {
    // Rethrown unchanged so that kinds such as cancelled survive; the handler below would turn
    // them into queryFailed.
    throw;
  } catch (const std::exception& error) {
    throw DriverError::queryFailed(error.what());
  }
}

void DynamoDBConnection::runSelect(const std::string& sql, const Stream<ResultEvent>::Continuation& out,
                                   std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> token;
  std::optional<std::vector<ColumnMeta>> columns;
  do {
    auto page = client_.executeStatement(sql, token, kPageLimit, stop);
    // A page may be empty and still carry a token, so an empty page does not end the loop. If all
    // pages are empty, the consumer gets only the complete event.
    if (!page.items.empty()) {
      // The first page with items fixes the columns for the whole result. Pages of 1000, 1000 and
      // 200 items give one columns event, three rows events and the completion.
      if (!columns) {
        columns = columnsOf(page.items);
        out.yield(ResultEvent::columns(*columns));
      }
      std::vector<Row> rows;
      rows.reserve(page.items.size());
      for (const auto& item : page.items) rows.push_back(rowOf(item, *columns));
      out.yield(ResultEvent::rows(std::move(rows)));
    }
    token = std::move(page.nextToken);
  } while (token);
  out.yield(ResultEvent::complete({std::nullopt, since(start)}));
}

void DynamoDBConnection::runWrite(const std::string& sql, const Stream<ResultEvent>::Continuation& out,
                                  std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  // A script or a backup writes comments before an INSERT: the INSERT behind them is
  // rewritten, and sent without them; any other text goes as it is.
  const std::string_view behindComments = dynamodb::withoutLeadingComments(sql);
  const std::string rewritten = PartiQLInsertRewriter::rewrite(behindComments);
  // If the rewriter changed nothing, the original text goes out with its comments. The two empty
  // arguments are the page token and the limit, which only a SELECT uses.
  client_.executeStatement(rewritten != behindComments ? rewritten : sql, std::nullopt, std::nullopt, stop);
  // The service answers a write with no count; an INSERT that succeeds has put exactly
  // one item (a second one under the same key fails), so it says one row was written.
  const std::optional<std::int64_t> written = leadingWord(behindComments) == "INSERT" ? std::optional<std::int64_t>(1) : std::nullopt;
  // The count is 1 for an INSERT and unset for everything else, such as UPDATE or DELETE, since
  // their number of items is unknown.
  out.yield(ResultEvent::complete({written, since(start)}));
}

void DynamoDBConnection::runCreateTable(const DynamoDBTableScript::Parsed& table,
                                        const Stream<ResultEvent>::Continuation& out, std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  try {
    client_.createTable(table.request, stop);
  } catch (const DriverError& error) {
    // A table of that name is kept as it is.
    if (error.description().find("ResourceInUseException") == std::string::npos) throw;
    out.yield(ResultEvent::complete({std::nullopt, since(start)}));
    return;
  }
  // Items go in once the table is active, which takes the service a moment.
  constexpr auto kPatience = std::chrono::minutes(5);
  // An answer without a TableStatus reads as an empty string and counts as not yet active.
  while (client_.describeTable(table.table, stop).value("TableStatus", std::string()) != "ACTIVE") {
    // Measured from before the create request, and checked only between two polls.
    if (std::chrono::steady_clock::now() - start > kPatience)
      throw DriverError::queryFailed("The table " + table.table + " was created but did not become active");
    // Ten naps of 100 ms make a second between polls, while a cancellation is noticed after about
    // one nap.
    for (int i = 0; i < 10; ++i) {
      if (stop.stop_requested()) throw DriverError::cancelled();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  out.yield(ResultEvent::complete({std::nullopt, since(start)}));
}

void DynamoDBConnection::cancelCurrentQuery() {
  // The source is copied under the lock but stopped outside it: request_stop runs registered
  // callbacks on this thread, and one that needed cancelMutex_ would deadlock. Before the first
  // statement there is nothing to stop.
  std::optional<std::stop_source> latest;
  {
    std::lock_guard lock(cancelMutex_);
    latest = latestStatement_;
  }
  if (latest) latest->request_stop();
}

void DynamoDBConnection::setDatabase(const std::string&) {
  throw DriverError::unsupported("DynamoDB has no database/schema concept — each table is independent");
}

std::shared_ptr<Introspector> DynamoDBConnection::introspector() {
  return std::make_shared<DynamoDBIntrospector>(client_);
}

bool DynamoDBConnection::ping() {
  if (isClosed_) return false;
  try {
    client_.listTables();
    return true;
  } catch (...) {
    // Any failure means false, so a caller never has to handle an exception from here.
    return false;
  }
}

void DynamoDBConnection::close() {
  // The flag is set before the cancellation. In the reverse order, a statement started between the
  // two steps would pass the check in run and not be cancelled.
  isClosed_ = true;
  cancelCurrentQuery();
}

}  // namespace orvel
