#include "OrvelUI/Models/DataSource/DataSourceCommandPreview.h"

#include "OrvelDataSourceKit/DataSourceDangerGuard.h"

namespace orvel::DataSourceCommandPreview {
namespace {

std::string dump(const nlohmann::ordered_json& json) {
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The same emptiness the danger guard reads as "everything".
bool isEmpty(const OrvelDocument& value) {
  return DataSourceDangerGuard::classify(DataSourceChangeSet::Delete{"", value}).kind ==
         DataSourceDangerLevel::Kind::confirm;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string mongo(const DataSourceChangeSet& change) {
  auto shell = [](const OrvelDocument& value) { return json(value, true); };
  return std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        std::string db = "db." + c.collection + ".";
        if constexpr (std::is_same_v<C, DataSourceChangeSet::Insert>) {
          return db + "insertOne(" + shell(c.document) + ")";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::Update>) {
          return db + "updateOne({ _id: " + shell(c.id) + " }, { $set: " + shell(c.patch) + " })";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::Delete>) {
          if (isEmpty(c.id)) return db + "deleteMany({})";
          return db + "deleteOne({ _id: " + shell(c.id) + " })";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::UpdateByFilter>) {
          return db + (c.multi ? "updateMany(" : "updateOne(") + shell(c.filter) + ", " + shell(c.update) + ")";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DeleteByFilter>) {
          return db + (c.multi ? "deleteMany(" : "deleteOne(") + shell(c.filter) + ")";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DropCollection>) {
          return db + "drop()";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::CreateIndex>) {
          return db + "createIndex(" + shell(c.keys) + (c.options ? ", " + shell(*c.options) : "") + ")";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DropIndex>) {
          return db + "dropIndex(" + quoted(c.indexName) + ")";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::AggregateInto>) {
          std::string stages;
          for (const auto& stage : c.pipeline) stages += (stages.empty() ? "" : ",") + shell(stage);
          return db + "aggregate([" + stages + "])";
        } else {
          return db + "renameCollection(" + quoted(c.newName) + (c.dropTarget ? ", true" : "") + ")";
        }
      },
      change.change());
}

std::string qdrant(const DataSourceChangeSet& change) {
  return std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        std::string points = "/collections/" + c.collection + "/points";
        if constexpr (std::is_same_v<C, DataSourceChangeSet::Insert>) {
          return "PUT " + points + "\n" + json(c.document);
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::Update>) {
          return "PUT " + points + " (or .../payload)\nid: " + json(c.id) + "\n" + json(c.patch);
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::Delete>) {
          if (isEmpty(c.id)) return "POST " + points + "/delete\n{ \"filter\": {} }";
          return "POST " + points + "/delete\n{ \"points\": [" + json(c.id) + "] }";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::UpdateByFilter>) {
          return "PUT " + points + " (filter)\n" + json(c.filter) + "\n" + json(c.update);
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DeleteByFilter>) {
          return "POST " + points + "/delete\n{ \"filter\": " + json(c.filter) + " }";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DropCollection>) {
          return "DELETE /collections/" + c.collection;
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::RenameCollection>) {
          return "(rename is not supported for Qdrant: " + c.collection + " \u2192 " + c.newName + ")";
        } else {
          return "(index management is not supported for Qdrant)";
        }
      },
      change.change());
}

std::string elasticsearch(const DataSourceChangeSet& change) {
  auto idText = [](const OrvelDocument& id) {
    return id.kind() == OrvelDocument::Kind::string ? id.stringValue() : json(id);
  };
  return std::visit(
      [&](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        const std::string& index = c.collection;
        if constexpr (std::is_same_v<C, DataSourceChangeSet::Insert>) {
          return "POST /" + index + "/_doc\n" + json(c.document);
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::Update>) {
          return "POST /" + index + "/_update/" + idText(c.id) + "\n{ \"doc\": " + json(c.patch) + " }";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::Delete>) {
          if (isEmpty(c.id)) return "POST /" + index + "/_delete_by_query\n{ \"query\": { \"match_all\": {} } }";
          return "DELETE /" + index + "/_doc/" + idText(c.id);
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::UpdateByFilter>) {
          return "(filter-based bulk update is not supported for Elasticsearch \u2014 no Painless script support in v1)";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DeleteByFilter>) {
          return "POST /" + index + "/_delete_by_query\n{ \"query\": " + json(c.filter) + " }";
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::DropCollection>) {
          return "DELETE /" + index;
        } else if constexpr (std::is_same_v<C, DataSourceChangeSet::RenameCollection>) {
          return "(rename is not supported for Elasticsearch: " + index + " \u2192 " + c.newName + ")";
        } else {
          return "(index management is not supported for Elasticsearch \u2014 every field is indexed automatically)";
        }
      },
      change.change());
}

}  // namespace

std::string json(const OrvelDocument& value, bool shellForms) {
  if (!shellForms) return dump(value.toJSON());
  switch (value.kind()) {
    case OrvelDocument::Kind::objectID: return "ObjectId(" + dump(value.stringValue()) + ")";
    case OrvelDocument::Kind::date: return "ISODate(" + dump(value.toJSON()) + ")";
    case OrvelDocument::Kind::array: {
      std::string text = "[";
      for (const auto& element : value.arrayValue()) text += (text.size() > 1 ? "," : "") + json(element, true);
      return text + "]";
    }
    case OrvelDocument::Kind::object: {
      std::string text = "{";
      for (const auto& [key, member] : value.objectValue()) {
        text += (text.size() > 1 ? "," : "") + dump(key) + ":" + json(member, true);
      }
      return text + "}";
    }
    default: return dump(value.toJSON());
  }
}

std::string render(const DataSourceChangeSet& change, DataSourceKind kind) {
  switch (kind) {
    case DataSourceKind::vector: return qdrant(change);
    case DataSourceKind::search: return elasticsearch(change);
    case DataSourceKind::document: break;
  }
  return mongo(change);
}

}  // namespace orvel::DataSourceCommandPreview
