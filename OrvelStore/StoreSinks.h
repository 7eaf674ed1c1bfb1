#pragma once
// Adapters from the query runtime to the store: executed statements become history rows,
// fresh schema object lists become snapshots (kept only when the schema changed). Both
// swallow store errors: recording must never disturb the statement or the catalogue.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/SchemaModel.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelStore/HistoryRecords.h"
#include "OrvelStore/SchemaSnapshotRecord.h"

namespace orvel {

class OrvelStore;

class StoreHistorySink : public QueryHistorySink {
 public:
  explicit StoreHistorySink(std::shared_ptr<OrvelStore> store) : store(std::move(store)) {}

  // Synchronous; never throws.
  void record(const ExecutedStatement& statement) override;

  // The row a statement becomes (a new random id each call).
  static QueryHistoryEntry makeEntry(const ExecutedStatement& statement);

  std::shared_ptr<OrvelStore> store;
};

class StoreSnapshotSink : public SchemaSnapshotSink {
 public:
  explicit StoreSnapshotSink(std::shared_ptr<OrvelStore> store) : store(std::move(store)) {}

  // Synchronous; never throws.
  void recordSnapshot(const std::optional<Uuid>& profileID, const std::vector<SchemaObject>& objects) override;

  // The record an object list becomes; none when the payload cannot be serialised.
  static std::optional<SchemaSnapshotRecord> makeSnapshot(const std::optional<Uuid>& profileID,
                                                          const std::vector<SchemaObject>& objects);
  // Lower-case hex SHA-256 of the sorted "kind|database|name" lines joined by line feeds.
  static std::string digest(const std::vector<SchemaObject>& objects);

  std::shared_ptr<OrvelStore> store;
};

}  // namespace orvel
