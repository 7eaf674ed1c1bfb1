/*
 * Creates the tab states and connects them to their result buffers. A collection tab turns its
 * kind of store into a first-page query and lets its buffer consume the stream. The query tabs
 * share one cancel, which reaches the right buffer through the virtual currentBuffer(): a fixed
 * one for the search and vector tabs, the latest result's for the shell.
 */
#include "OrvelUI/Models/DataSourceTabStates.h"

namespace orvel {

CollectionTabState::CollectionTabState(CollectionRef ref, DataSourceKind kind,
                                       std::shared_ptr<DataSourceConnection> connection)
    : ref(std::move(ref)), kind(kind), buffer(DataSourceResultBuffer::make()), connection(std::move(connection)) {}

std::shared_ptr<CollectionTabState> CollectionTabState::make(CollectionRef ref, DataSourceKind kind,
                                                             std::shared_ptr<DataSourceConnection> connection) {
  return std::shared_ptr<CollectionTabState>(new CollectionTabState(std::move(ref), kind, std::move(connection)));
}

// Can be called again at any time: consume() cancels the previous stream and refills the same
// buffer, so whoever listens to it stays connected.
void CollectionTabState::run() {
  if (!connection) return;
  switch (kind) {
    case DataSourceKind::document:
      // The empty object is a filter without conditions: the first 50 documents, whatever they
      // hold.
      buffer->consume(connection->query(DataSourceQuery(DataSourceQuery::MongoFind{
          ref.name, OrvelDocument::object({}), std::nullopt, firstPageSize})));
      break;
    case DataSourceKind::vector:
      // No page size is given here, unlike in the other two cases.
      buffer->consume(connection->query(DataSourceQuery(DataSourceQuery::QdrantScroll{ref.name, std::nullopt, std::nullopt})));
      break;
    case DataSourceKind::search:
      // Starts at hit 0 and asks for 50.
      buffer->consume(connection->query(DataSourceQuery(DataSourceQuery::EsSearch{
          ref.name, OrvelDocument::object({}), 0, firstPageSize})));
      break;
  }
}

void DataSourceScriptTabState::cancel() {
  // There is no session before the first run. Once the connection has been asked to stop, closing
  // the buffer makes it ignore how the stream ends, so a running buffer settles on cancelled and
  // not on an error.
  if (lastSession && lastSession->connection) lastSession->connection->cancelCurrentQuery();
  if (auto buffer = currentBuffer()) buffer->cancel();
}

std::shared_ptr<MongoShellTabState> MongoShellTabState::make(Uuid id, std::string title, std::string text) {
  auto state = std::shared_ptr<MongoShellTabState>(new MongoShellTabState(id, std::move(title)));
  // Set after construction, since the constructor takes only the id and the title.
  state->scriptText = std::move(text);
  return state;
}

std::shared_ptr<DataSourceResultBuffer> MongoShellTabState::currentBuffer() const {
  // Null before the first result, which cancel() checks for.
  return results.empty() ? nullptr : results.back().buffer;
}

std::shared_ptr<QdrantQueryTabState> QdrantQueryTabState::make(Uuid id, std::string title, std::string rawJSON,
                                                               std::string collection) {
  auto state = std::shared_ptr<QdrantQueryTabState>(new QdrantQueryTabState(id, std::move(title)));
  state->scriptText = std::move(rawJSON);
  state->collection = std::move(collection);
  return state;
}

std::shared_ptr<ElasticsearchQueryTabState> ElasticsearchQueryTabState::make(Uuid id, std::string title,
                                                                              std::string rawJSON, std::string index) {
  auto state = std::shared_ptr<ElasticsearchQueryTabState>(new ElasticsearchQueryTabState(id, std::move(title)));
  state->scriptText = std::move(rawJSON);
  state->index = std::move(index);
  return state;
}

}  // namespace orvel
