#pragma once
// The script of a search query tab: one Elasticsearch operation as a small JSON object.
//   {"index": "orders", "query": {...}, "from": 0, "size": 50}          a search (the default)
//   {"op": "scroll", "index": ..., "query": ...}                        the first page of all hits
//   {"op": "index" | "insert", "index": ..., "document": {...}}         a new document
//   {"op": "update", "index": ..., "id": "…", "doc": {...}}             a partial update
//   {"op": "delete", "index": ..., "id": "…"}
//   {"op": "delete_by_query", "index": ..., "query": ...}
// Parsing and writing back are pure; a read becomes a DataSourceQuery, a write the change
// sets the workspace previews, confirms and applies.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelPlatform/Error.h"

namespace orvel {

class ElasticsearchQuery {
 public:
  struct Search {
    std::string index;
    OrvelDocument query;  // null when the script has none
    std::int64_t from = 0;
    std::int64_t size = 50;
    bool operator==(const Search&) const = default;
  };
  struct Scroll {
    std::string index;
    OrvelDocument query;
    bool operator==(const Scroll&) const = default;
  };
  struct Index {
    std::string index;
    OrvelDocument document;
    bool operator==(const Index&) const = default;
  };
  struct Update {
    std::string index;
    std::string id;
    OrvelDocument doc;
    bool operator==(const Update&) const = default;
  };
  struct Delete {
    std::string index;
    std::string id;
    bool operator==(const Delete&) const = default;
  };
  struct DeleteByQuery {
    std::string index;
    OrvelDocument query;
    bool operator==(const DeleteByQuery&) const = default;
  };
  using Case = std::variant<Search, Scroll, Index, Update, Delete, DeleteByQuery>;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  ElasticsearchQuery(C&& value) : value_(std::forward<C>(value)) {}

  const Case& value() const { return value_; }
  const std::string& index() const;
  bool isWrite() const;
  // The read a search or scroll streams; none for a write.
  std::optional<DataSourceQuery> readQuery() const;
  // The one change set of a write; none for a read.
  std::optional<std::vector<DataSourceChangeSet>> changeSets() const;
  bool operator==(const ElasticsearchQuery&) const = default;

 private:
  Case value_;
};

class ElasticsearchQueryError : public Error {
 public:
  enum class Kind {
    invalidOp,
    empty,
    notJSON,
    notObject,
    missingIndex,
    indexNeedsDocument,
    updateNeedsIDAndDoc,
    deleteNeedsID,
    invalidCount,  // "from" or "size" negative or beyond a 64-bit integer
  };
  ElasticsearchQueryError(Kind kind, std::string detail = {});
  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  bool operator==(const ElasticsearchQueryError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_;
  }

 private:
  Kind kind_;
  std::string detail_;  // the op of invalidOp, the message of invalidCount
};

class ElasticsearchQueryScript {
 public:
  ElasticsearchQueryScript() = delete;
  // Throws ElasticsearchQueryError only.
  static ElasticsearchQuery parse(const std::string& text);
  // Pretty-printed, keys sorted; "{}" when the query cannot be written.
  static std::string json(const ElasticsearchQuery& query);
};

}  // namespace orvel
