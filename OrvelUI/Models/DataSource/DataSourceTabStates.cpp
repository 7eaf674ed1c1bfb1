#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "OrvelUI/Models/DataSource/DataSourceRunHistory.h"
#include "OrvelUI/Models/DataSource/ElasticsearchQueryScript.h"
#include "OrvelUI/Models/DataSource/QdrantQueryScript.h"

namespace orvel {
namespace {

OrvelDocument withoutKeys(const OrvelDocument& document, std::initializer_list<std::string_view> keys) {
  OrvelDocument::Object kept;
  for (const auto& pair : document.objectValue()) {
    if (std::find(keys.begin(), keys.end(), pair.first) == keys.end()) kept.push_back(pair);
  }
  return OrvelDocument::object(std::move(kept));
}

// Equal as JSON text reads: members of objects in any order.
bool sameContent(const OrvelDocument& a, const OrvelDocument& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == OrvelDocument::Kind::array) {
    const auto &x = a.arrayValue(), &y = b.arrayValue();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!sameContent(x[i], y[i])) return false;
    return true;
  }
  if (a.kind() != OrvelDocument::Kind::object) return a == b;
  if (a.objectValue().size() != b.objectValue().size()) return false;
  for (const auto& [key, value] : a.objectValue()) {
    const OrvelDocument* other = b[key];
    if (!other || !sameContent(value, *other)) return false;
  }
  return true;
}

// The edited value with each part the user left untouched (equal to the original as
// JSON reads it back) replaced by the original, typed value.
OrvelDocument untouchedAsStored(const OrvelDocument& edited, const OrvelDocument& original) {
  if (sameContent(edited, OrvelDocument::fromJSON(original.toJSON()))) return original;
  if (edited.kind() != OrvelDocument::Kind::object || original.kind() != OrvelDocument::Kind::object) return edited;
  OrvelDocument::Object merged;
  for (const auto& [key, value] : edited.objectValue()) {
    const OrvelDocument* stored = original[key];
    merged.emplace_back(key, stored ? untouchedAsStored(value, *stored) : value);
  }
  return OrvelDocument::object(std::move(merged));
}

}  // namespace

CollectionTabState::CollectionTabState(CollectionRef ref, DataSourceKind kind,
                                       std::shared_ptr<DataSourceConnection> connection)
    : ref(std::move(ref)), kind(kind), buffer(DataSourceResultBuffer::make()), connection(std::move(connection)) {}

std::shared_ptr<CollectionTabState> CollectionTabState::make(CollectionRef ref, DataSourceKind kind,
                                                             std::shared_ptr<DataSourceConnection> connection) {
  return std::shared_ptr<CollectionTabState>(new CollectionTabState(std::move(ref), kind, std::move(connection)));
}

DataSourceQuery CollectionTabState::currentQuery(std::optional<std::string> pageToken) const {
  switch (kind) {
    case DataSourceKind::vector:
      return DataSourceQuery::QdrantScroll{ref.name, std::nullopt, std::move(pageToken)};
    case DataSourceKind::search:
      // A null query matches every document.
      return DataSourceQuery::EsScroll{ref.name, OrvelDocument::null(), std::move(pageToken)};
    case DataSourceKind::document:
      break;
  }
  return DataSourceQuery::MongoFind{ref.name, OrvelDocument::object({}), std::nullopt, firstPageSize};
}

void CollectionTabState::run() { start(currentQuery(std::nullopt)); }

bool CollectionTabState::hasNextPage() const {
  return kind != DataSourceKind::document && buffer->state().kind == DataSourceResultBuffer::State::Kind::complete &&
         buffer->stats() && buffer->stats()->nextPageToken;
}

bool CollectionTabState::runNextPage() {
  if (!hasNextPage()) return false;
  start(currentQuery(buffer->stats()->nextPageToken));
  return true;
}

void CollectionTabState::start(DataSourceQuery query) {
  if (!connection) return;
  DataSourceRun run;  // the collection tab records without a profile
  auto text = historyText(query);
  buffer->consume(connection->query(std::move(query)));
  std::weak_ptr<DataSourceResultBuffer> weak = buffer;
  buffer->whenFinished([weak, text, run] {
    if (auto finished = weak.lock()) recordDataSourceRun(run, text, *finished);
  });
}

std::string CollectionTabState::historyText(const DataSourceQuery& query) {
  if (auto find = std::get_if<DataSourceQuery::MongoFind>(&query.query())) {
    std::string text = "db.getCollection(" + nlohmann::json(find->collection).dump() + ").find({})";
    if (find->limit) text += ".limit(" + std::to_string(*find->limit) + ")";
    return text;
  }
  if (auto scroll = std::get_if<DataSourceQuery::QdrantScroll>(&query.query())) {
    return QdrantQueryScript::json(QdrantQuery::Scroll{scroll->collection, std::nullopt});
  }
  if (auto scroll = std::get_if<DataSourceQuery::EsScroll>(&query.query())) {
    return ElasticsearchQueryScript::json(ElasticsearchQuery::Scroll{scroll->index, OrvelDocument::null()});
  }
  return "qdrant query";
}

std::optional<OrvelDocument> CollectionTabState::editedPatch(const OrvelDocument& original,
                                                             const OrvelDocument& edited, DataSourceKind kind) {
  if (sameContent(edited, OrvelDocument::fromJSON(original.toJSON()))) return std::nullopt;
  return patch(untouchedAsStored(edited, original), kind);
}

std::string CollectionTabState::identityKey(DataSourceKind kind) {
  return kind == DataSourceKind::vector ? "id" : "_id";
}

std::string CollectionTabState::fieldsKey(DataSourceKind kind) {
  switch (kind) {
    case DataSourceKind::document: return "";
    case DataSourceKind::vector: return "payload";
    case DataSourceKind::search: return "_source";
  }
  return "";
}

OrvelDocument CollectionTabState::identity(const OrvelDocument& document, DataSourceKind kind) {
  const OrvelDocument* value = document[identityKey(kind)];
  return value ? *value : OrvelDocument::null();
}

OrvelDocument CollectionTabState::patch(const OrvelDocument& document, DataSourceKind kind) {
  if (document.kind() != OrvelDocument::Kind::object) return document;
  switch (kind) {
    case DataSourceKind::document: return withoutKeys(document, {"_id"});
    case DataSourceKind::vector: return withoutKeys(document, {"id", "score"});
    case DataSourceKind::search: {
      const OrvelDocument* source = document["_source"];
      if (source && source->kind() == OrvelDocument::Kind::object) return *source;
      return withoutKeys(document, {"_id", "_score", "_source"});
    }
  }
  return document;
}

void DataSourceScriptTabState::cancel() {
  if (lastSession && lastSession->connection) lastSession->connection->cancelCurrentQuery();
  if (auto buffer = currentBuffer()) buffer->cancel();
}

std::shared_ptr<MongoShellTabState> MongoShellTabState::make(Uuid id, std::string title, std::string text) {
  auto state = std::shared_ptr<MongoShellTabState>(new MongoShellTabState(id, std::move(title)));
  state->scriptText = std::move(text);
  return state;
}

}  // namespace orvel
