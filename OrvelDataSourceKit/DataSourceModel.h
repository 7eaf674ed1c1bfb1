#pragma once
// The plain values that cross the document, search and vector driver contract: what a
// store is and can do, where its collections are, the engine-shaped reads and the
// events they stream, and the writes with their results.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "OrvelDataSourceKit/OrvelDocument.h"
#include "OrvelPlatform/Hasher.h"
#include "OrvelPlatform/RawEnum.h"

namespace orvel {

enum class DataSourceKind { document, vector, search };

template <>
struct RawEnumCases<DataSourceKind> {
  static constexpr std::array<std::pair<DataSourceKind, std::string_view>, 3> table{{
      {DataSourceKind::document, "document"},
      {DataSourceKind::vector, "vector"},
      {DataSourceKind::search, "search"},
  }};
};

struct DataSourceCapabilities {
  bool write = false;               // the store accepts change sets
  bool vectorSearch = false;        // queries by vector similarity
  bool inferredSchemaOnly = false;  // no declared schema: fields are inferred from samples
  bool userManagementInfo = false;  // the interface explains user management instead of offering it
  bool userManagement = false;      // users can be listed, created and dropped
};

// A collection, or an index of a search engine.
struct CollectionRef {
  std::optional<std::string> database;
  std::string name;

  // The database (empty when none), a full stop and the name: "main.users", ".users".
  std::string id() const { return database.value_or("") + "." + name; }
  bool operator==(const CollectionRef&) const = default;
};

// One engine-shaped read.
class DataSourceQuery {
 public:
  struct MongoFind {
    std::string collection;
    OrvelDocument filter;
    std::optional<OrvelDocument> projection;
    std::optional<std::int64_t> limit;
  };
  struct MongoAggregate {
    std::string collection;
    std::vector<OrvelDocument> pipeline;
  };
  struct MongoListIndexes {
    std::string collection;
  };
  struct QdrantSearch {
    std::string collection;
    std::vector<float> vector;
    std::optional<OrvelDocument> filter;
    std::int64_t topK = 0;
    std::optional<double> scoreThreshold;
  };
  struct QdrantScroll {
    std::string collection;
    std::optional<OrvelDocument> filter;
    std::optional<std::string> pageToken;
  };
  struct EsSearch {
    std::string index;
    OrvelDocument query;
    std::int64_t from = 0;
    std::int64_t size = 0;
  };
  struct EsScroll {
    std::string index;
    OrvelDocument query;
    std::optional<std::string> pageToken;
  };
  using Case = std::variant<MongoFind, MongoAggregate, MongoListIndexes, QdrantSearch, QdrantScroll, EsSearch, EsScroll>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  DataSourceQuery(C&& query) : query_(std::forward<C>(query)) {}

  // Drivers visit or std::get_if the case they serve.
  const Case& query() const { return query_; }

 private:
  Case query_;
};

struct DataSourceStats {
  std::int64_t itemsReturned = 0;
  std::chrono::nanoseconds duration{0};
  std::optional<std::string> nextPageToken;  // present when a scroll query can fetch more
};

// One event of a query stream: a batch of items, or the completion.
class DataSourceEvent {
 public:
  enum class Kind { items, complete };

  static DataSourceEvent items(std::vector<OrvelDocument> batch) { return DataSourceEvent(std::move(batch)); }
  static DataSourceEvent complete(DataSourceStats stats) { return DataSourceEvent(std::move(stats)); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const std::vector<OrvelDocument>& itemBatch() const { return std::get<0>(payload_); }
  std::vector<OrvelDocument>& itemBatch() { return std::get<0>(payload_); }
  const DataSourceStats& stats() const { return std::get<1>(payload_); }

 private:
  template <class T>
  explicit DataSourceEvent(T payload) : payload_(std::move(payload)) {}
  std::variant<std::vector<OrvelDocument>, DataSourceStats> payload_;
};

// One write. Every case names its collection first.
class DataSourceChangeSet {
 public:
  struct Insert {
    std::string collection;
    OrvelDocument document;
  };
  struct Update {
    std::string collection;
    OrvelDocument id;
    OrvelDocument patch;
  };
  struct Delete {
    std::string collection;
    OrvelDocument id;
  };
  struct UpdateByFilter {
    std::string collection;
    OrvelDocument filter;
    OrvelDocument update;
    bool multi = false;
  };
  struct DeleteByFilter {
    std::string collection;
    OrvelDocument filter;
    bool multi = false;
  };
  struct DropCollection {
    std::string collection;
  };
  struct CreateIndex {
    std::string collection;
    OrvelDocument keys;
    std::optional<OrvelDocument> options;
  };
  struct DropIndex {
    std::string collection;
    std::string indexName;
  };
  struct RenameCollection {
    std::string collection;
    std::string newName;
    bool dropTarget = false;  // a collection of that name is dropped first (MongoDB)
  };
  // A MongoDB pipeline that stores its result ($out replaces a collection, $merge writes
  // into one): sent as an aggregate, but a write.
  struct AggregateInto {
    std::string collection;
    std::vector<OrvelDocument> pipeline;
  };
  using Case = std::variant<Insert, Update, Delete, UpdateByFilter, DeleteByFilter, DropCollection, CreateIndex,
                            DropIndex, RenameCollection, AggregateInto>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  DataSourceChangeSet(C&& change) : change_(std::forward<C>(change)) {}

  const Case& change() const { return change_; }
  const std::string& collection() const {
    return std::visit([](const auto& c) -> const std::string& { return c.collection; }, change_);
  }

 private:
  Case change_;
};

struct DataSourceWriteResult {
  std::int64_t affectedCount = 0;
  std::optional<OrvelDocument> insertedID;
};

struct DataSourceUserInfo {
  std::string username;
  std::vector<std::string> roles;
  bool operator==(const DataSourceUserInfo&) const = default;
};

}  // namespace orvel

template <>
struct std::hash<orvel::CollectionRef> {
  std::size_t operator()(const orvel::CollectionRef& ref) const noexcept {
    // An absent database and an empty one differ, as they do under ==.
    return orvel::Hasher().add(ref.database.has_value()).add(ref.database.value_or("")).add(ref.name).value();
  }
};
