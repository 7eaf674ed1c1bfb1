#pragma once
// Records map to table rows by field name: a record lists its fields as (column name,
// stored value) pairs and is made back from a row by column name. A record type R has
//   static constexpr std::string_view tableName;  // its table
//   StoreColumns columns() const;                      // every field, the key ("id") included
//   static R fromRow(const StoreRow& row);             // throws StoreError::decoding
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelStore/StoreDatabase.h"

namespace orvel {

using StoreColumns = std::vector<std::pair<std::string_view, DatabaseValue>>;

// INSERT of every column; a duplicate key aborts with SQLite's constraint error.
void insertColumns(StoreDatabase& db, std::string_view table, const StoreColumns& columns);
// UPDATE of every other column of the row whose `keyColumn` equals the record's; true
// when a row was updated.
bool updateColumns(StoreDatabase& db, std::string_view table, const StoreColumns& columns, std::string_view keyColumn);
// DELETE by key; true when a row was deleted.
bool deleteByKey(StoreDatabase& db, std::string_view table, std::string_view keyColumn, const DatabaseValue& key);

template <class R>
void insertRecord(StoreDatabase& db, const R& record) {
  insertColumns(db, R::tableName, record.columns());
}

// Update of the row with the record's key (its "id" unless told), else insert.
template <class R>
void saveRecord(StoreDatabase& db, const R& record, std::string_view keyColumn = "id") {
  auto columns = record.columns();
  if (!updateColumns(db, R::tableName, columns, keyColumn)) insertColumns(db, R::tableName, columns);
}

template <class R>
std::vector<R> fetchRecords(StoreDatabase& db, std::string_view sql, const StoreArguments& arguments = {}) {
  std::vector<R> records;
  for (const auto& row : db.query(sql, arguments)) records.push_back(R::fromRow(row));
  return records;
}

// The first row of the query as a record, or none.
template <class R>
std::optional<R> fetchOneRecord(StoreDatabase& db, std::string_view sql, const StoreArguments& arguments = {}) {
  auto rows = db.query(sql, arguments);
  if (rows.empty()) return std::nullopt;
  return R::fromRow(rows.front());
}

}  // namespace orvel
