#pragma once
// The script of a vector query tab: one Qdrant operation as a small JSON object.
//   {"collection": "docs", "vector": [0.1, 0.2], "top": 10, "filter": {...},
//    "score_threshold": 0.5}                        a search (a vector is given)
//   {"collection": "docs", "filter": {...}}          a scroll: the first page of points
//   {"op": "upsert", "collection": ..., "points": [{"id": 1, "vector": [...], "payload": {...}}]}
//   {"op": "delete", "collection": ..., "ids": [1, "…"]}
// Also the texts of the tab's form: the vector field and the filter field.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelPlatform/Error.h"

namespace orvel {

class QdrantQuery {
 public:
  struct Search {
    std::string collection;
    std::vector<float> vector;
    std::optional<OrvelDocument> filter;
    std::int64_t topK = 10;
    std::optional<double> scoreThreshold;
    bool operator==(const Search&) const = default;
  };
  struct Scroll {
    std::string collection;
    std::optional<OrvelDocument> filter;
    bool operator==(const Scroll&) const = default;
  };
  struct Upsert {
    std::string collection;
    std::vector<OrvelDocument> points;
    bool operator==(const Upsert&) const = default;
  };
  struct Delete {
    std::string collection;
    std::vector<OrvelDocument> ids;
    bool operator==(const Delete&) const = default;
  };
  using Case = std::variant<Search, Scroll, Upsert, Delete>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  QdrantQuery(C&& value) : value_(std::forward<C>(value)) {}

  const Case& value() const { return value_; }
  const std::string& collection() const;
  bool isWrite() const;
  std::optional<DataSourceQuery> readQuery() const;
  // One insert per point (the whole point object), or one delete per id, in order.
  std::optional<std::vector<DataSourceChangeSet>> changeSets() const;
  bool operator==(const QdrantQuery&) const = default;

 private:
  Case value_;
};

class QdrantQueryError : public Error {
 public:
  enum class Kind {
    invalidOp,
    empty,
    notJSON,
    notObject,
    missingCollection,
    searchNeedsVector,
    upsertNeedsPoints,
    pointNeedsVector,
    deleteNeedsIDs,
    emptyID,      // an id that is null, "" or {}: the store would read it as every point
    invalidCount, // "top" negative or beyond a 64-bit integer
  };
  QdrantQueryError(Kind kind, std::string detail = {});
  Kind kind() const { return kind_; }
  bool operator==(const QdrantQueryError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

class QdrantQueryScript {
 public:
  QdrantQueryScript() = delete;
  // Throws QdrantQueryError only.
  static QdrantQuery parse(const std::string& text);
  // Pretty-printed, keys sorted, reads without "op"; "{}" when it cannot be written.
  static std::string json(const QdrantQuery& query);
  // The form's vector field: its number elements; none for empty or unreadable text.
  static std::optional<std::vector<float>> parseVector(const std::string& text);
  // The form's filter field: an object with at least one key, else none.
  static std::optional<OrvelDocument> parseFilter(const std::string& text);
  // The vector as compact text, [0.5,1]; empty for an empty vector.
  static std::string jsonForVector(const std::vector<float>& vector);
  // An object or array document as compact text; empty for anything else.
  static std::string jsonText(const OrvelDocument& document);
};

}  // namespace orvel
