#pragma once
// The events of one statement's result stream: `columns` announces a result's columns,
// `rows` batches (at most 500 rows each) belong to the columns announced last, and
// `complete` carries the figures of what ran.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"

namespace orvel {

struct ColumnMeta {
  std::string name;
  std::string declaredType;  // empty when the engine gives none
  bool operator==(const ColumnMeta&) const = default;
};

using Row = std::vector<OrvelValue>;

struct QueryStats {
  std::optional<std::int64_t> rowsAffected;  // only where the engine reports a count
  std::chrono::nanoseconds duration{0};      // measured by the driver on a monotonic clock
};

class ResultEvent {
 public:
  enum class Kind { columns, rows, complete };

  static ResultEvent columns(std::vector<ColumnMeta> columns) { return ResultEvent(std::move(columns)); }
  static ResultEvent rows(std::vector<Row> batch) { return ResultEvent(std::move(batch)); }
  static ResultEvent complete(QueryStats stats) { return ResultEvent(stats); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const std::vector<ColumnMeta>& columnList() const { return std::get<0>(payload_); }
  const std::vector<Row>& rowBatch() const { return std::get<1>(payload_); }
  std::vector<Row>& rowBatch() { return std::get<1>(payload_); }
  const QueryStats& stats() const { return std::get<2>(payload_); }

 private:
  template <class T>
  explicit ResultEvent(T payload) : payload_(std::move(payload)) {}
  std::variant<std::vector<ColumnMeta>, std::vector<Row>, QueryStats> payload_;
};

// The batch size of the SQL drivers.
inline constexpr std::size_t kRowBatchSize = 500;

}  // namespace orvel
