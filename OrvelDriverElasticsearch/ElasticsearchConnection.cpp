/*
 * Translates generic data-source calls into Elasticsearch requests and turns the replies into
 * documents, result events and write counts. Queries run as streams: query() hands the work to the
 * stream helper, and run() then picks a plain search or a point-in-time page by the query's shape.
 * Writes are dispatched in a similar way but run on the caller's thread and return their result
 * directly. The closed flag is read when an operation begins, so closing refuses later work and
 * leaves requests already under way to finish.
 */
#include "OrvelDriverElasticsearch/ElasticsearchConnection.h"

#include <chrono>

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelDriverElasticsearch/ElasticsearchIntrospector.h"

namespace orvel {

namespace {

constexpr std::size_t kSearchSliceSize = 500;
// Doubles as the threshold for the end of a scroll: the client takes a page with fewer hits than
// this as the last one.
constexpr std::int64_t kScrollPageSize = 500;

// Joins several lambdas into one visitor for std::visit by inheriting the call operator of each.
// The deduction guide below lets the lambda types be worked out from the braces.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Converts hits one for one and in order, so the number of documents equals the number of hits.
std::vector<OrvelDocument> documentsOf(const std::vector<ElasticsearchJSON>& hits) {
  std::vector<OrvelDocument> documents;
  documents.reserve(hits.size());
  for (const auto& hit : hits) documents.push_back(ElasticsearchWire::document(hit));
  return documents;
}

// Covers a stop that arrives after a request has already succeeded, when the client no longer has
// anything to cancel.
void throwIfCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw DataSourceError::cancelled();
}

}  // namespace

// std::make_shared needs a public constructor, so the private Passkey keeps other code from naming
// the argument it takes. Going through here gives the shared ownership that shared_from_this() in
// query() depends on; without an owner that call throws std::bad_weak_ptr.
std::shared_ptr<ElasticsearchConnection> ElasticsearchConnection::make(const ConnectionConfig& config,
                                                                       std::shared_ptr<HTTPSession> session) {
  return std::make_shared<ElasticsearchConnection>(Passkey{}, config, std::move(session));
}

ElasticsearchConnection::ElasticsearchConnection(Passkey, const ConnectionConfig& config,
                                                 std::shared_ptr<HTTPSession> session)
    : client_(config, std::move(session)) {}

// A check at one moment, not a lock: close() may run right after it, and the operation then still
// goes ahead.
void ElasticsearchConnection::requireOpen() const {
  if (isClosed_) throw DataSourceError::notConnected();
}

std::vector<CollectionRef> ElasticsearchConnection::listCollections() {
  requireOpen();
  return client_.listIndices();
}

void ElasticsearchConnection::createCollection(const CollectionRef& collection, const OrvelDocument& options) {
  requireOpen();
  // Both options are optional, and one that is not an object is ignored without an error. With
  // both present the body becomes {"settings": {"analysis": …}, "mappings": …}.
  const OrvelDocument* mappings = options["mappings"];
  const OrvelDocument* analysis = options["analysis"];
  ElasticsearchJSON definition = ElasticsearchJSON::object();
  if (analysis && analysis->kind() == OrvelDocument::Kind::object)
    definition["settings"] = {{"analysis", analysis->toJSON()}};
  if (mappings && mappings->kind() == OrvelDocument::Kind::object) definition["mappings"] = mappings->toJSON();
  // With neither option the definition is still {}, so nullopt is passed and the index is created
  // by a request without a body.
  client_.createIndex(collection.name, definition.empty() ? std::nullopt : std::optional(std::move(definition)));
}

std::optional<OrvelDocument> ElasticsearchConnection::collectionSettings(const CollectionRef& collection) {
  requireOpen();
  OrvelDocument::Object settings;
  // Mappings and analysis come from two separate requests, so a change made between them can show
  // in one and not the other. An empty mappings object is left out, which lets a bare index end up
  // as nullopt below.
  if (auto mappings = client_.mappingDocument(collection.name); mappings && mappings->is_object() && !mappings->empty())
    settings.emplace_back("mappings", OrvelDocument::fromJSON(*mappings));
  if (auto analysis = client_.analysisSettings(collection.name))
    settings.emplace_back("analysis", OrvelDocument::fromJSON(*analysis));
  if (settings.empty()) return std::nullopt;
  return OrvelDocument::object(std::move(settings));
}

Stream<DataSourceEvent> ElasticsearchConnection::query(DataSourceQuery query) {
  // The lambda owns both the query and a shared_ptr to the connection, since it can outlive this
  // call and the caller's own reference. A closed connection is noticed inside run(), as part of
  // the stream's work, not here.
  return queries_.start([self = shared_from_this(), query = std::move(query)](const Continuation& out, std::stop_token stop) {
    self->run(query, out, stop);
  });
}

void ElasticsearchConnection::run(const DataSourceQuery& query, const Continuation& out, std::stop_token stop) {
  requireOpen();
  // An exact lambda wins over the generic one, so the last case takes whatever query shapes are
  // not listed before it. A newly added shape would compile and land there with the Mongo message.
  std::visit(Overloaded{
                 [&](const DataSourceQuery::EsSearch& search) {
                   // Taken before the request, so time measured from here includes the wait for
                   // the service.
                   const auto start = std::chrono::steady_clock::now();
                   auto documents = documentsOf(client_.search(search.index, search.query, search.from, search.size, stop));
                   // Checked before anything is yielded, so a search cancelled by now delivers no
                   // partial result. Otherwise 1200 hits go out as slices of 500, 500 and 200.
                   throwIfCancelled(stop);
                   yieldInSlices(out, std::move(documents), kSearchSliceSize, start);
                 },
                 [&](const DataSourceQuery::EsScroll& scroll) { runScroll(scroll, out, stop); },
                 [](const DataSourceQuery::QdrantSearch&) {
                   throw DataSourceError::unsupported("ElasticsearchConnection does not support Qdrant-shaped queries");
                 },
                 [](const DataSourceQuery::QdrantScroll&) {
                   throw DataSourceError::unsupported("ElasticsearchConnection does not support Qdrant-shaped queries");
                 },
                 [](const auto&) {
                   throw DataSourceError::unsupported("ElasticsearchConnection does not support Mongo-shaped queries");
                 },
             },
             query.query());
}

void ElasticsearchConnection::runScroll(const DataSourceQuery::EsScroll& scroll, const Continuation& out,
                                        std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  auto page = client_.scroll(scroll.index, scroll.query, scroll.pageToken, kScrollPageSize, stop);
  // Stopping here drops the page together with its token. If more pages were due, their point in
  // time stays open until its keep-alive runs out.
  throwIfCancelled(stop);
  yieldPage(out, documentsOf(page.hits), std::move(page.nextPageToken), start);
}

// No stop token is passed to the client here, which is why cancelling cannot reach a write. There
// is no generic case either, so a new kind of change fails to compile until it is handled. The
// cases that only throw spell out their return type because std::visit needs the same one from
// each.
DataSourceWriteResult ElasticsearchConnection::write(const DataSourceChangeSet& change) {
  requireOpen();
  return std::visit(
      Overloaded{
          [&](const DataSourceChangeSet::Insert& c) { return insert(c.collection, c.document); },
          [&](const DataSourceChangeSet::Update& c) { return update(c.collection, c.id, c.patch); },
          [&](const DataSourceChangeSet::Delete& c) { return remove(c.collection, c.id); },
          [](const DataSourceChangeSet::UpdateByFilter&) -> DataSourceWriteResult {
            throw DataSourceError::unsupported(
                "Elasticsearch does not support a filter-based bulk update with an arbitrary patch — that needs a "
                "Painless script, out of v1 scope. Update by the document's _id instead.");
          },
          [&](const DataSourceChangeSet::DeleteByFilter& c) {
            return DataSourceWriteResult{client_.deleteByQuery(c.collection, c.filter), std::nullopt};
          },
          [&](const DataSourceChangeSet::DropCollection& c) {
            client_.dropIndex(c.collection);
            // Dropping an index reports 0 because the number of documents lost with it is not
            // asked for.
            return DataSourceWriteResult{0, std::nullopt};
          },
          [](const DataSourceChangeSet::CreateIndex&) -> DataSourceWriteResult {
            throw DataSourceError::unsupported(
                "Elasticsearch indexes every field automatically — no secondary index management through the shell.");
          },
          [](const DataSourceChangeSet::DropIndex&) -> DataSourceWriteResult {
            throw DataSourceError::unsupported(
                "Elasticsearch indexes every field automatically — no secondary index management through the shell.");
          },
          [](const DataSourceChangeSet::RenameCollection&) -> DataSourceWriteResult {
            throw DataSourceError::unsupported(
                "Elasticsearch does not support renaming an index through the shell — reindex + alias swap is out of "
                "v1 scope.");
          },
          [](const DataSourceChangeSet::AggregateInto&) -> DataSourceWriteResult {
            throw DataSourceError::unsupported("Elasticsearch does not run MongoDB aggregation pipelines.");
          },
      },
      change.change());
}

DataSourceWriteResult ElasticsearchConnection::insert(const std::string& index, const OrvelDocument& document) {
  if (document.kind() != OrvelDocument::Kind::object) throw DataSourceError::queryFailed("Insert requires a document object");
  std::optional<std::string> id;
  // Only a string _id is used as the document's id. With {"_id": 7, "a": 1} the id stays unset,
  // the server chooses one, and {"a": 1} is stored.
  if (const auto* given = document["_id"]; given && given->kind() == OrvelDocument::Kind::string) id = given->stringValue();
  OrvelDocument::Object rest;
  // Elasticsearch treats _id as metadata and rejects it inside a document's source, so it travels
  // in the request path instead.
  for (const auto& pair : document.objectValue())
    if (pair.first != "_id") rest.push_back(pair);
  auto source = OrvelDocument::object(std::move(rest)).toJSON();
  if (!source.is_object()) source = ElasticsearchJSON::object();
  auto storedID = client_.indexDocument(index, id, source);
  // Returns the id from the reply, so the caller also learns one chosen by the server. Inserting
  // under an _id already in use replaces that document and still counts as 1.
  return {1, OrvelDocument::string(std::move(storedID))};
}

DataSourceWriteResult ElasticsearchConnection::update(const std::string& index, const OrvelDocument& id,
                                                      const OrvelDocument& patch) {
  // The id becomes part of the request path, so it is checked before anything is sent.
  if (id.kind() != OrvelDocument::Kind::string || id.stringValue().empty())
    throw DataSourceError::queryFailed("Update requires a document _id");
  auto json = patch.toJSON();
  if (!json.is_object()) throw DataSourceError::queryFailed("Update patch must be an object");
  client_.updateDocument(index, id.stringValue(), json);
  // The 1 means the request succeeded; the reply is not examined for whether the patch changed a
  // value.
  return {1, std::nullopt};
}

DataSourceWriteResult ElasticsearchConnection::remove(const std::string& index, const OrvelDocument& id) {
  // A delete names one document; without an _id it is refused, never widened to every
  // document (deleting by a query is its own change).
  if (id.kind() != OrvelDocument::Kind::string || id.stringValue().empty()) throw DataSourceError::queryFailed("Delete requires a document _id");
  client_.deleteDocument(index, id.stringValue());
  return {1, std::nullopt};
}

void ElasticsearchConnection::cancelCurrentQuery() {
  // Reaches only work started through queries_, that is, through query().
  queries_.cancelLatest();
}

std::shared_ptr<DataSourceIntrospector> ElasticsearchConnection::introspector() {
  return std::make_shared<ElasticsearchIntrospector>(client_);
}

// The flag is tested first, so a closed connection answers false without sending a request.
bool ElasticsearchConnection::ping() { return !isClosed_ && client_.ping(); }

void ElasticsearchConnection::close() { isClosed_ = true; }

}  // namespace orvel
