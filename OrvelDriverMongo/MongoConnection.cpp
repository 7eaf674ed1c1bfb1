/*
 * Runs reads, writes and user administration for one database through a shared wire client, and
 * turns server cursors into event streams. A query starts on queries_, whose callback enters run;
 * run picks the client command from the query's variant and hands the first page to readCursor,
 * which fetches further pages and reports completion. Writes are dispatched by variant too, but
 * answer the caller directly. The closed flag records only close(), so passing requireOpen does
 * not show that open() has run.
 */
#include "OrvelDriverMongo/MongoConnection.h"

#include <chrono>

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelDriverMongo/MongoIntrospector.h"

namespace orvel {

namespace {

// Sent with the opening command and with every getMore, so 2500 matches arrive in at least three
// batches.
constexpr std::int64_t cursorBatchSize = 1000;

// The id goes into the filter as given, with no conversion between kinds such as text and
// objectID.
OrvelDocument idFilter(const OrvelDocument& id) { return OrvelDocument::object({{"_id", id}}); }

// Joins several lambdas into one visitor for std::visit. There is no catch-all overload, so a new
// alternative in a visited variant fails to compile until it gets a branch.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::shared_ptr<MongoConnection> MongoConnection::make(const ConnectionConfig& config,
                                                       std::shared_ptr<MongoTransport> transport) {
  // Passkey is private, so the constructor can be public for make_shared while outside code cannot
  // name its first argument. Shared ownership matters because query() calls shared_from_this,
  // which throws on an object no shared_ptr owns.
  return std::make_shared<MongoConnection>(Passkey{}, config, std::move(transport));
}

// An empty database name counts as absent and also selects "test". Nothing is connected until
// open().
MongoConnection::MongoConnection(Passkey, const ConnectionConfig& config, std::shared_ptr<MongoTransport> transport)
    : client_(std::make_shared<MongoWireClient>(config, std::move(transport))),
      database_(config.database && !config.database->empty() ? *config.database : "test") {}

void MongoConnection::open() { client_->connect(); }

// This is a check on entry only: a close() that lands after it is not noticed here.
void MongoConnection::requireOpen() const {
  if (isClosed_) throw DataSourceError::notConnected();
}

std::vector<CollectionRef> MongoConnection::listCollections() {
  requireOpen();
  auto refs = client_->listCollections(database_);
  // The dot is part of the prefix, so "system.views" is hidden while a user's "system_log" stays.
  std::erase_if(refs, [](const CollectionRef& ref) { return ref.name.starts_with("system."); });
  return refs;
}

void MongoConnection::createCollection(const CollectionRef& collection, const OrvelDocument& options) {
  requireOpen();
  // The lookup gives null when there is no such field, and the collection is then created with no
  // options.
  const OrvelDocument* creation = options["options"];  // the client sends only an object's fields
  client_->createCollection(database_, collection.name,
                            creation ? std::optional<OrvelDocument>(*creation) : std::nullopt);
}

std::optional<OrvelDocument> MongoConnection::collectionSettings(const CollectionRef& collection) {
  requireOpen();
  auto options = client_->collectionOptions(database_, collection.name);
  if (!options) return std::nullopt;
  // The wrapper uses the key that createCollection looks up, so this result can be passed there
  // unchanged to make a collection with the same options.
  return OrvelDocument::object({{"options", std::move(*options)}});
}

Stream<DataSourceEvent> MongoConnection::query(DataSourceQuery query) {
  // The closure owns the query and a reference to the connection, so both outlive this call. The
  // open check is made in run, not here.
  return queries_.start([self = shared_from_this(), query = std::move(query)](const Continuation& out, std::stop_token stop) {
    self->run(query, out, stop);
  });
}

void MongoConnection::run(const DataSourceQuery& query, const Continuation& out, std::stop_token cancelled) {
  requireOpen();
  // Taken before the first command, so the reported duration includes the server's initial reply.
  const auto start = std::chrono::steady_clock::now();
  std::visit(Overloaded{
                 [&](const DataSourceQuery::MongoFind& find) {
                   // No sort order is requested. The limit goes to the server and also to
                   // readCursor, which counts against it.
                   auto page = client_->find(database_, find.collection, find.filter, find.projection, std::nullopt,
                                             find.limit, cursorBatchSize);
                   readCursor(find.collection, std::move(page), find.limit, out, cancelled, start);
                 },
                 [&](const DataSourceQuery::MongoAggregate& aggregate) {
                   auto page = client_->aggregate(database_, aggregate.collection, aggregate.pipeline, cursorBatchSize);
                   readCursor(aggregate.collection, std::move(page), std::nullopt, out, cancelled, start);
                 },
                 [&](const DataSourceQuery::MongoListIndexes& list) {
                   auto page = client_->listIndexes(database_, list.collection, cursorBatchSize);
                   readCursor(list.collection, std::move(page), std::nullopt, out, cancelled, start);
                 },
                 [](const DataSourceQuery::QdrantSearch&) {
                   throw DataSourceError::unsupported("MongoConnection does not support Qdrant-shaped queries");
                 },
                 [](const DataSourceQuery::QdrantScroll&) {
                   throw DataSourceError::unsupported("MongoConnection does not support Qdrant-shaped queries");
                 },
                 [](const DataSourceQuery::EsSearch&) {
                   throw DataSourceError::unsupported("MongoConnection does not support Elasticsearch-shaped queries");
                 },
                 [](const DataSourceQuery::EsScroll&) {
                   throw DataSourceError::unsupported("MongoConnection does not support Elasticsearch-shaped queries");
                 },
             },
             query.query());
}

// Takes the page by value so its documents can be moved into events. With a limit of 1500 and full
// batches, the first page brings total to 1000 and a getMore follows; 500 more make it 1500, so
// any open cursor is released and completion reports 1500.
void MongoConnection::readCursor(const std::string& collection, MongoWireClient::CursorPage page,
                                 std::optional<std::int64_t> limit, const Continuation& out,
                                 const std::stop_token& cancelled, std::chrono::steady_clock::time_point start) {
  // A cursor left open would hold server resources until the server's idle time-out.
  auto release = [&](std::int64_t cursorID) {
    // The server reports cursor ID 0 once a cursor is exhausted, so there is nothing to kill.
    if (cursorID == 0) return;
    // A failed kill is swallowed so that it neither replaces the cancelled error nor turns a
    // finished read into a failed one.
    try {
      client_->killCursors(database_, collection, {cursorID});
    } catch (const std::exception&) {
      // The cursor dies with the server's time-out anyway.
    }
  };
  std::int64_t total = 0;
  for (;;) {
    // Either source ends the read: the token from queries_ or the stream's own. The test precedes
    // each delivery, so a batch that arrived after the stop request is dropped.
    if (cancelled.stop_requested() || out.stopToken().stop_requested()) {
      release(page.cursorID);
      throw DataSourceError::cancelled();
    }
    if (!page.documents.empty()) {
      // Counted before the move below, which leaves the vector's size unspecified.
      total += static_cast<std::int64_t>(page.documents.size());
      out.yield(DataSourceEvent::items(std::move(page.documents)));
    }
    const bool wantsMore = !limit || total < *limit;
    // An empty batch alone does not end the loop, since a server may send one while its cursor is
    // still open.
    if (!wantsMore || page.cursorID == 0) {
      if (!wantsMore) release(page.cursorID);
      out.yield(DataSourceEvent::complete({total, std::chrono::steady_clock::now() - start, std::nullopt}));
      return;
    }
    // The whole page is replaced, so the next turn works with the cursor ID from the latest reply.
    page = client_->getMore(database_, collection, page.cursorID, cursorBatchSize);
  }
}

DataSourceWriteResult MongoConnection::write(const DataSourceChangeSet& change) {
  requireOpen();
  using Set = DataSourceChangeSet;
  // Each branch spells out its return type because a braced return cannot be deduced, and
  // std::visit needs one common type.
  return std::visit(
      Overloaded{
          [&](const Set::Insert& insert) -> DataSourceWriteResult {
            auto result = client_->insert(database_, insert.collection, insert.document);
            return {result.insertedCount, result.insertedID};
          },
          [&](const Set::Update& update) -> DataSourceWriteResult {
            // $set changes only the fields in the patch and keeps the others. The final false sits
            // where UpdateByFilter passes multi, so at most one document changes.
            return {client_->update(database_, update.collection, idFilter(update.id),
                                    OrvelDocument::object({{"$set", update.patch}}), false),
                    std::nullopt};
          },
          [&](const Set::Delete& remove) -> DataSourceWriteResult {
            // A delete names one document. Without an identity it is refused, never
            // widened to the whole collection (deleting by a filter is its own change).
            if (DataSourceDangerGuard::classify(change) ==
                DataSourceDangerLevel::confirm(DataSourceDangerReason::deleteWithoutFilter))
              throw DataSourceError::queryFailed("A delete needs the document's _id; this one has none");
            // Reached only when the guard has not classified the change as a delete without
            // filter; false again stands in the place of multi.
            return {client_->deleteDocuments(database_, remove.collection, idFilter(remove.id), false), std::nullopt};
          },
          [&](const Set::UpdateByFilter& update) -> DataSourceWriteResult {
            // The update document is sent as it is, so the caller supplies operators such as $set
            // itself.
            return {client_->update(database_, update.collection, update.filter, update.update, update.multi),
                    std::nullopt};
          },
          [&](const Set::DeleteByFilter& remove) -> DataSourceWriteResult {
            return {client_->deleteDocuments(database_, remove.collection, remove.filter, remove.multi), std::nullopt};
          },
          [&](const Set::DropCollection& drop) -> DataSourceWriteResult {
            client_->drop(database_, drop.collection);
            return {};
          },
          [&](const Set::CreateIndex& index) -> DataSourceWriteResult {
            client_->createIndex(database_, index.collection, index.keys, index.options);
            return {};
          },
          [&](const Set::DropIndex& index) -> DataSourceWriteResult {
            client_->dropIndex(database_, index.collection, index.indexName);
            return {};
          },
          [&](const Set::RenameCollection& rename) -> DataSourceWriteResult {
            client_->renameCollection(database_, rename.collection, rename.newName, rename.dropTarget);
            return {};
          },
          [&](const Set::AggregateInto& aggregate) -> DataSourceWriteResult {
            // The pipeline's last stage stores the result; what comes back is not read.
            auto page = client_->aggregate(database_, aggregate.collection, aggregate.pipeline, 1);
            // A nonzero ID means the server still holds results beyond the requested batch of one.
            if (page.cursorID != 0) client_->killCursors(database_, aggregate.collection, {page.cursorID});
            return {};
          },
      },
      change.change());
}

std::vector<DataSourceUserInfo> MongoConnection::listUsers() {
  requireOpen();
  return client_->usersInfo(database_);
}

void MongoConnection::createUser(const std::string& username, const std::string& password,
                                 const std::vector<std::string>& roles) {
  requireOpen();
  client_->createUser(database_, username, password, roles);
}

void MongoConnection::dropUser(const std::string& username) {
  requireOpen();
  client_->dropUser(database_, username);
}

void MongoConnection::cancelCurrentQuery() {
  queries_.cancelLatest();
}

std::shared_ptr<DataSourceIntrospector> MongoConnection::introspector() {
  // The introspector shares the client but not the connection, so it does not consult isClosed_.
  return std::make_shared<MongoIntrospector>(client_, database_);
}

// A closed connection answers false without sending a command, where other operations throw.
bool MongoConnection::ping() { return !isClosed_ && client_->ping(); }

void MongoConnection::close() {
  // Set before the client closes, so operations starting meanwhile are already refused.
  isClosed_ = true;
  client_->close();
}

}  // namespace orvel
