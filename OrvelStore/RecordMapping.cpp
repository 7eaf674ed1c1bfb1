/*
 * Builds the INSERT, UPDATE and DELETE statements shared by the record types from their column
 * lists. Names go into the SQL as quoted identifiers while values are bound to placeholders, so
 * arguments must be pushed in the order their placeholders appear. saveRecord depends on the
 * result of updateColumns to decide whether to insert.
 */
#include "OrvelStore/RecordMapping.h"

#include "OrvelStore/StoreError.h"

namespace orvel {

void insertColumns(StoreDatabase& db, std::string_view table, const StoreColumns& columns) {
  std::string names, placeholders;
  StoreArguments arguments;
  for (const auto& [name, value] : columns) {
    if (!names.empty()) {
      names += ", ";
      placeholders += ", ";
    }
    names += quoteStoreIdentifier(name);
    placeholders += "?";
    arguments.push_back(value);
  }
  db.execute("INSERT INTO " + quoteStoreIdentifier(table) + " (" + names + ") VALUES (" + placeholders + ")", arguments);
}

bool updateColumns(StoreDatabase& db, std::string_view table, const StoreColumns& columns, std::string_view keyColumn) {
  std::string assignments;
  StoreArguments arguments;
  // Points into the caller's columns, which outlive this call, so the value is not copied until it
  // is bound.
  const DatabaseValue* key = nullptr;
  for (const auto& [name, value] : columns) {
    if (name == keyColumn) {
      key = &value;
      continue;
    }
    if (!assignments.empty()) assignments += ", ";
    assignments += quoteStoreIdentifier(name) + " = ?";
    arguments.push_back(value);
  }
  if (!key) throw StoreError::decoding("Record of " + std::string(table) + " has no key column " + std::string(keyColumn));
  // The key comes last because its placeholder is in the WHERE clause: columns id, a, b bind as a,
  // b, id.
  arguments.push_back(*key);
  db.execute("UPDATE " + quoteStoreIdentifier(table) + " SET " + assignments + " WHERE " + quoteStoreIdentifier(keyColumn) + " = ?",
             arguments);
  // SQLite counts matched rows even when the new values equal the old, so saving an unchanged
  // record still reports true.
  return db.changes() > 0;
}

bool deleteByKey(StoreDatabase& db, std::string_view table, std::string_view keyColumn, const DatabaseValue& key) {
  db.execute("DELETE FROM " + quoteStoreIdentifier(table) + " WHERE " + quoteStoreIdentifier(keyColumn) + " = ?", {key});
  return db.changes() > 0;
}

}  // namespace orvel
