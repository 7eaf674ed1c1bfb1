/*
 * Maps the general data source operations onto a Qdrant client: queries become streams of document
 * events, and change sets become calls that write or delete a single point. query() hands the work
 * to queries_, which runs it with a continuation and a stop token; run() then picks the search or
 * scroll path by the query's type. write() picks by change type in the same way but returns its
 * result directly. Shapes that Qdrant has no counterpart for here throw an unsupported error.
 * close() sets a flag that the operations check before they use the client.
 */
#include "OrvelDriverQdrant/QdrantConnection.h"

#include <chrono>

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"
#include "OrvelDriverQdrant/QdrantIntrospector.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel {

namespace {

// Slice size for handing out search results. The client returns a search as one list, so this
// shapes the events and not the requests.
constexpr std::size_t kSearchSliceSize = 1000;
// The page size asked of the server for a scroll; one scroll query fetches one page.
constexpr std::int64_t kScrollPageSize = 1000;

// Joins several lambdas into one visitor by inheriting their call operators. Overload resolution
// prefers a lambda that names the exact type over a generic one taking const auto&, so a catch-all
// can stand beside specific handlers.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::vector<OrvelDocument> documentsOf(const std::vector<QdrantJSON>& points) {
  std::vector<OrvelDocument> documents;
  documents.reserve(points.size());
  for (const auto& point : points) documents.push_back(QdrantWire::document(point));
  return documents;
}

// Turns a stop request into an error, so that a cancelled query ends as cancelled and not as a
// normal result.
void throwIfCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw DataSourceError::cancelled();
}

// A missing payload and one that is not an object both count as no payload, while an empty object
// still counts as one.
std::optional<QdrantJSON> objectPayload(const OrvelDocument* payload) {
  if (!payload || payload->kind() != OrvelDocument::Kind::object) return std::nullopt;
  return payload->toJSON();
}

// Named vectors: {"vectors": {name: {"size": n, "distance": d}, ...}}, each size a
// positive integer, each distance Cosine unless given.
std::vector<std::pair<std::string, QdrantVectorParams>> namedVectorParams(const OrvelDocument& vectors) {
  const char* shape =
      "createCollection's \"vectors\" field must map each vector name to a positive integer \"size\" and an "
      "optional \"distance\"";
  // An empty map is refused as well, since it would define no vector at all.
  if (vectors.kind() != OrvelDocument::Kind::object || vectors.objectValue().empty())
    throw DataSourceError::queryFailed(shape);
  std::vector<std::pair<std::string, QdrantVectorParams>> named;
  // For example {"title": {"size": 384}} gives the name "title" with size 384 and Cosine. One bad
  // entry throws here, before a request is sent, so no collection is made from the good ones.
  for (const auto& [name, params] : vectors.objectValue()) {
    const auto* size = params["size"];
    if (!size || size->kind() != OrvelDocument::Kind::int_ || size->intValue() <= 0)
      throw DataSourceError::queryFailed(shape);
    // A distance that is not a string also becomes Cosine; a string is passed on without a check
    // of its value.
    const auto* distance = params["distance"];
    named.emplace_back(name, QdrantVectorParams{size->intValue(), distance && distance->kind() == OrvelDocument::Kind::string
                                                                      ? distance->stringValue()
                                                                      : "Cosine"});
  }
  return named;
}

}  // namespace

// The object must be owned by a shared_ptr, because query() calls shared_from_this(), which throws
// without an owner.
std::shared_ptr<QdrantConnection> QdrantConnection::make(const ConnectionConfig& config,
                                                         std::shared_ptr<HTTPSession> session) {
  return std::make_shared<QdrantConnection>(Passkey{}, config, std::move(session));
}

QdrantConnection::QdrantConnection(Passkey, const ConnectionConfig& config, std::shared_ptr<HTTPSession> session)
    : client_(config, std::move(session)) {}

void QdrantConnection::requireOpen() const {
  if (isClosed_) throw DataSourceError::notConnected();
}

std::vector<CollectionRef> QdrantConnection::listCollections() {
  requireOpen();
  return client_.listCollections();
}

void QdrantConnection::createCollection(const CollectionRef& collection, const OrvelDocument& options) {
  requireOpen();
  // "vectors" takes precedence: when it is present, "vectorSize" and the top-level "distance" are
  // not read.
  if (const auto* vectors = options["vectors"]) {
    client_.createCollection(collection.name, namedVectorParams(*vectors));
    return;
  }
  const auto* size = options["vectorSize"];
  if (!size || size->kind() != OrvelDocument::Kind::int_ || size->intValue() <= 0)
    throw DataSourceError::queryFailed("createCollection requires a positive integer \"vectorSize\" field");
  const auto* distance = options["distance"];
  client_.createCollection(collection.name, size->intValue(),
                           distance && distance->kind() == OrvelDocument::Kind::string ? distance->stringValue() : "Cosine");
}

// Keeps numbers and strings apart, as Qdrant does: the integer 42 stays the number 42, while the
// text "42" stays a string. Other kinds go out as their own JSON, with no check here.
QdrantJSON QdrantConnection::pointID(const OrvelDocument& id) {
  switch (id.kind()) {
    case OrvelDocument::Kind::int_: return id.intValue();
    case OrvelDocument::Kind::string:
    case OrvelDocument::Kind::objectID: return id.stringValue();
    default: return id.toJSON();
  }
}

// The work holds a shared_ptr to the connection and its own copy of the query, so both outlive the
// caller's references while it runs. The open check is made in run(), as part of that work.
Stream<DataSourceEvent> QdrantConnection::query(DataSourceQuery query) {
  return queries_.start([self = shared_from_this(), query = std::move(query)](const Continuation& out, std::stop_token stop) {
    self->run(query, out, stop);
  });
}

void QdrantConnection::run(const DataSourceQuery& query, const Continuation& out, std::stop_token stop) {
  requireOpen();
  std::visit(Overloaded{
                 [&](const DataSourceQuery::QdrantSearch& search) {
                   const auto start = std::chrono::steady_clock::now();
                   auto documents = documentsOf(client_.search(search.collection, search.vector, search.filter,
                                                               search.topK, search.scoreThreshold, stop));
                   // A stop can arrive when the answer is already in; this check drops the
                   // documents so that none are delivered after a cancel.
                   throwIfCancelled(stop);
                   yieldInSlices(out, std::move(documents), kSearchSliceSize, start);
                 },
                 [&](const DataSourceQuery::QdrantScroll& scroll) { runScroll(scroll, out, stop); },
                 [](const DataSourceQuery::EsSearch&) {
                   throw DataSourceError::unsupported("QdrantConnection does not support Elasticsearch-shaped queries");
                 },
                 [](const DataSourceQuery::EsScroll&) {
                   throw DataSourceError::unsupported("QdrantConnection does not support Elasticsearch-shaped queries");
                 },
                 [](const auto&) {
                   // Takes the remaining query types. One added to the variant later would also
                   // land here, with this message and no compile error.
                   throw DataSourceError::unsupported("QdrantConnection does not support Mongo-shaped queries");
                 },
             },
             query.query());
}

// Delivers a single page and its next token. To read on, the caller sends that token back as
// pageToken in a new query: 2500 matching points take three queries, of 1000, 1000 and 500.
void QdrantConnection::runScroll(const DataSourceQuery::QdrantScroll& scroll, const Continuation& out,
                                 std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  auto page = client_.scroll(scroll.collection, scroll.filter, scroll.pageToken, kScrollPageSize, /*withVector=*/true, stop);
  throwIfCancelled(stop);
  yieldPage(out, documentsOf(page.points), std::move(page.nextPageToken), start);
}

DataSourceWriteResult QdrantConnection::write(const DataSourceChangeSet& change) {
  requireOpen();
  // std::visit needs the same return type from all handlers, so this declares
  // DataSourceWriteResult although it only throws. The visitor below has no catch-all, so a new
  // change type fails to compile until it is handled.
  auto refuse = [](const char* text) -> DataSourceWriteResult { throw DataSourceError::unsupported(text); };
  return std::visit(
      Overloaded{
          [&](const DataSourceChangeSet::Insert& c) { return insert(c.collection, c.document); },
          [&](const DataSourceChangeSet::Update& c) { return update(c.collection, c.id, c.patch); },
          [&](const DataSourceChangeSet::Delete& c) { return remove(c.collection, c.id); },
          [&](const DataSourceChangeSet::UpdateByFilter&) {
            return refuse("Qdrant does not support filter-based bulk update — use the point's id.");
          },
          [&](const DataSourceChangeSet::DeleteByFilter&) {
            return refuse("Qdrant does not support filter-based bulk delete — use the point's id.");
          },
          [&](const DataSourceChangeSet::DropCollection&) {
            return refuse("Qdrant does not support dropping a collection through the shell.");
          },
          [&](const DataSourceChangeSet::CreateIndex&) {
            return refuse("Qdrant does not support index management through the shell.");
          },
          [&](const DataSourceChangeSet::DropIndex&) {
            return refuse("Qdrant does not support index management through the shell.");
          },
          [&](const DataSourceChangeSet::RenameCollection&) {
            return refuse("Qdrant does not support renaming a collection through the shell.");
          },
          [&](const DataSourceChangeSet::AggregateInto&) {
            return refuse("Qdrant does not support aggregation pipelines.");
          },
      },
      change.change());
}

DataSourceWriteResult QdrantConnection::insert(const std::string& collection, const OrvelDocument& document) {
  const auto* vectorMember = document["vector"];
  const auto vector = vectorMember ? QdrantWire::vectorJSON(*vectorMember) : std::nullopt;
  // A vector that is present but that vectorJSON cannot convert gives the same error as a missing
  // one.
  if (!vector) throw DataSourceError::queryFailed("Insert requires a \"vector\" field");
  const auto* given = document["id"];
  // Without an id the point gets a random UUID. The id is returned in the result, which is how the
  // caller learns it.
  const auto id = given ? *given : OrvelDocument::string(Uuid::random().uppercaseString());
  // As an upsert, this replaces a point that already has the id.
  client_.upsertPoint(collection, pointID(id), *vector, objectPayload(document["payload"]));
  return {1, id};
}

DataSourceWriteResult QdrantConnection::update(const std::string& collection, const OrvelDocument& id,
                                               const OrvelDocument& patch) {
  const auto json = pointID(id);
  const auto payload = objectPayload(patch["payload"]);
  const auto* vectorMember = patch["vector"];
  const auto vector = vectorMember ? QdrantWire::vectorJSON(*vectorMember) : std::nullopt;
  // The parts present choose the call: both make one upsert that replaces the whole point, and one
  // alone changes just that part. A patch with a good vector and "payload": 5 takes the second
  // branch, since a payload that is no object counts as absent.
  if (vector && payload)
    client_.upsertPoint(collection, json, *vector, payload);
  else if (vector)  // only the vector: the point keeps its payload
    client_.updateVectors(collection, json, *vector);
  else if (payload)
    client_.setPayload(collection, json, *payload);
  else
    throw DataSourceError::queryFailed("Update patch must include \"vector\" and/or \"payload\"");
  // The count is fixed at 1 because the change names one id; it is not read from a server reply.
  return {1, std::nullopt};
}

DataSourceWriteResult QdrantConnection::remove(const std::string& collection, const OrvelDocument& id) {
  // A delete names one point; without an id it is refused, never widened to every point.
  if (DataSourceDangerGuard::classify(DataSourceChangeSet::Delete{collection, id}) ==
      DataSourceDangerLevel::confirm(DataSourceDangerReason::deleteWithoutFilter))
    throw DataSourceError::queryFailed("Delete requires the point's id");
  // Reached only once the guard has accepted the id, and the list holds that one id.
  client_.deleteByIDs(collection, {pointID(id)});
  return {1, std::nullopt};
}

// Affects queries alone, through the stop token that run() passes to the client; write() takes no
// token and runs to its end.
void QdrantConnection::cancelCurrentQuery() {
  queries_.cancelLatest();
}

std::shared_ptr<DataSourceIntrospector> QdrantConnection::introspector() {
  return std::make_shared<QdrantIntrospector>(client_);
}

// On a closed connection this answers false without a request and, unlike requireOpen(), without
// throwing.
bool QdrantConnection::ping() { return !isClosed_ && client_.ping(); }

// Only sets the flag. Later calls fail in requireOpen(), but a query that has passed its check in
// run() is not stopped by this.
void QdrantConnection::close() { isClosed_ = true; }

}  // namespace orvel
