#pragma once
// The events of one statement's result stream: `columns` announces a result's columns,
// `rows` batches belong to the columns announced last, and `complete` carries the figures
// of what ran. A batch of rows may come as values or as the engine sent them
// (EncodedRows); rowBatch() makes the values of the latter when first asked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDriverKit/EncodedRows.h"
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
  // The automatic row limit held back rows the statement had (set by the query service).
  bool rowsLeftOut = false;
};

class ResultEvent {
 public:
  enum class Kind { columns, rows, complete };

  static ResultEvent columns(std::vector<ColumnMeta> columns) { return ResultEvent(std::move(columns)); }
  static ResultEvent rows(std::vector<Row> batch) { return ResultEvent(std::move(batch)); }
  static ResultEvent rows(EncodedRows batch) { return ResultEvent(std::move(batch)); }
  static ResultEvent complete(QueryStats stats) { return ResultEvent(stats); }

  Kind kind() const { return payload_.index() == kEncoded ? Kind::rows : static_cast<Kind>(payload_.index()); }
  const std::vector<ColumnMeta>& columnList() const { return std::get<0>(payload_); }
  // The batch's values; those of an encoded batch are made here, once.
  const std::vector<Row>& rowBatch() const { return madeRows(); }
  std::vector<Row>& rowBatch() { return madeRows(); }
  const QueryStats& stats() const { return std::get<2>(payload_); }

  // A rows event whose values are still to be made.
  bool isEncoded() const { return payload_.index() == kEncoded; }
  EncodedRows& encodedBatch() { return std::get<kEncoded>(payload_); }
  // The rows of a rows event, made or not.
  std::size_t rowCount() const {
    return isEncoded() ? std::get<kEncoded>(payload_).size() : std::get<1>(payload_).size();
  }
  // Whether rowBatch() made the rows on this thread, from an encoded batch: their vectors
  // are then this thread's to reuse or free (recycleRows), not the producer's.
  bool rowsMadeHere() const { return madeHere_; }
  // Drops every row of a rows event after the first `rows`.
  void keepFirstRows(std::size_t rows) {
    if (isEncoded())
      std::get<kEncoded>(payload_).keepFirst(rows);
    else if (auto& batch = std::get<1>(payload_); batch.size() > rows)
      batch.resize(rows);
  }

 private:
  static constexpr std::size_t kEncoded = 3;

  template <class T>
  explicit ResultEvent(T payload) : payload_(std::move(payload)) {}

  std::vector<Row>& madeRows() const {
    if (isEncoded()) {
      payload_ = makeRows(std::get<kEncoded>(payload_));
      madeHere_ = true;
    }
    return std::get<1>(payload_);
  }
  static std::vector<Row> makeRows(const EncodedRows& batch);

  // Mutable so that a const event can make its encoded rows when they are first read; an
  // event belongs to one thread at a time.
  mutable std::variant<std::vector<ColumnMeta>, std::vector<Row>, QueryStats, EncodedRows> payload_;
  mutable bool madeHere_ = false;
};

// The batch size of the SQL drivers.
inline constexpr std::size_t kRowBatchSize = 500;

}  // namespace orvel
